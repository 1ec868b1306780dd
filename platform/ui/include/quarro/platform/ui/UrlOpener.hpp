// Opens web addresses in the user's default browser, and folders in the file manager, through xdg-open, never
// through a shell.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace quarro::platform::ui {

enum class OpenUrlError { notWebAddress, notFolder, launchFailed };

// Only absolute http and https addresses are handed on; anything else is refused.
std::expected<void, OpenUrlError> openInBrowser(const std::string& url);
bool isWebAddress(const std::string& url);
// Shows an existing folder in the file manager; anything else is refused.
std::expected<void, OpenUrlError> openFolder(const std::filesystem::path& folder);

}  // namespace quarro::platform::ui
