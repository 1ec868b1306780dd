// Opens web addresses in the user's default browser through xdg-open, never through a shell.
#pragma once

#include <expected>
#include <string>

namespace quarro::platform::ui {

enum class OpenUrlError { notWebAddress, launchFailed };

// Only absolute http and https addresses are handed on; anything else is refused.
std::expected<void, OpenUrlError> openInBrowser(const std::string& url);
bool isWebAddress(const std::string& url);

}  // namespace quarro::platform::ui
