// The refusals live in the base, so a test's recording opener refuses exactly what the desktop's would.
#include "quarro/platform/ui/DesktopOpener.hpp"

#include "UiLog.hpp"
#include "quarro/platform/ui/UrlOpener.hpp"

namespace quarro::platform::ui {

namespace {

// Checks a request to open a link or a folder, then passes it to a virtual launch method.
// SystemDesktopOpener implements those with the desktop's own calls and reports success when they
// return a value.
class SystemDesktopOpener final : public DesktopOpener {
 protected:
  bool launchURL(const std::string& url) override { return openInBrowser(url).has_value(); }
  bool launchFolder(const std::filesystem::path& folder) override { return openFolder(folder).has_value(); }
};

}  // namespace

bool DesktopOpener::openURL(const std::string& url) {
  if (!isWebAddress(url)) {
    uiLog().warning("did not open a link that is not a web address");
    return false;
  }
  return launchURL(url);
}

bool DesktopOpener::showInFileManager(const std::filesystem::path& folder) {
  std::error_code ec;
  // Resolving links first means the path checked is the path launched; a missing folder sets ec
  // instead of throwing.
  auto resolved = std::filesystem::canonical(folder, ec);
  if (ec || !std::filesystem::is_directory(resolved, ec)) {
    uiLog().warning("did not show something that is not a folder");
    return false;
  }
  return launchFolder(resolved);
}

std::shared_ptr<DesktopOpener> systemDesktopOpener() {
  // Built on the first call and shared by later ones.
  static auto opener = std::make_shared<SystemDesktopOpener>();
  return opener;
}

}  // namespace quarro::platform::ui
