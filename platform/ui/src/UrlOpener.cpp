// Browser and file-manager hand-off: checks the address or folder, then starts xdg-open with it as its only
// argument.
#include "quarro/platform/ui/UrlOpener.hpp"

#include <algorithm>

#include <boost/url/parse.hpp>

#include "UiLog.hpp"
#include "quarro/platform/process/Process.hpp"

namespace quarro::platform::ui {

namespace {

std::expected<void, OpenUrlError> launchXdgOpen(const std::string& argument) {
  namespace process = platform::process;
  // xdg-open hands over to the browser or file manager and may outlive the app; it reads nothing.
  auto started =
      process::Process::startDetached(process::LaunchOptions{.program = "xdg-open",
                                                             .arguments = {argument},
                                                             .standardInput = process::Stdio::null,
                                                             .standardOutput = process::Stdio::inherit,
                                                             .standardError = process::Stdio::inherit});
  if (!started) {
    uiLog().warning("could not start xdg-open");
    return std::unexpected(OpenUrlError::launchFailed);
  }
  return {};
}

}  // namespace

bool isWebAddress(const std::string& url) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed) return false;
  std::string scheme(parsed->scheme());
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return (scheme == "http" || scheme == "https") && parsed->has_authority() && !parsed->host().empty();
}

std::expected<void, OpenUrlError> openInBrowser(const std::string& url) {
  if (!isWebAddress(url)) return std::unexpected(OpenUrlError::notWebAddress);
  return launchXdgOpen(url);
}

std::expected<void, OpenUrlError> openFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  // Absolute and resolved, so the argument never reads as an option of xdg-open.
  auto resolved = std::filesystem::canonical(folder, ec);
  if (ec || !std::filesystem::is_directory(resolved, ec)) return std::unexpected(OpenUrlError::notFolder);
  return launchXdgOpen(resolved.string());
}

}  // namespace quarro::platform::ui
