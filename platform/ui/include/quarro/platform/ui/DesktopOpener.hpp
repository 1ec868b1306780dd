// Hands addresses and folders to the desktop: web links to the default browser, folders to the file manager.
// Only absolute http(s) addresses and existing folders are handed on; anything else is refused before it
// reaches the desktop, in the real opener and the recording one alike.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quarro::platform::ui {

class DesktopOpener {
 public:
  virtual ~DesktopOpener() = default;
  // False when the address is refused or could not be handed on.
  bool openURL(const std::string& url);
  // Shows a folder in the file manager; false for anything but an existing folder.
  bool showInFileManager(const std::filesystem::path& folder);

 protected:
  virtual bool launchURL(const std::string& url) = 0;
  virtual bool launchFolder(const std::filesystem::path& folder) = 0;
};

// The desktop's own (xdg-open, never through a shell).
std::shared_ptr<DesktopOpener> systemDesktopOpener();

// Records what it was asked to open, for tests.
class RecordingDesktopOpener final : public DesktopOpener {
 public:
  std::vector<std::string> openedURLs;
  std::vector<std::filesystem::path> shownFolders;

 protected:
  bool launchURL(const std::string& url) override {
    openedURLs.push_back(url);
    return true;
  }
  bool launchFolder(const std::filesystem::path& folder) override {
    shownFolders.push_back(folder);
    return true;
  }
};

}  // namespace quarro::platform::ui
