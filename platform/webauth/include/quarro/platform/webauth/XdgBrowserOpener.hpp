// Opens https pages with the desktop's `xdg-open`, which hands them to the user's default browser.
#pragma once

#include <string>

#include "quarro/platform/webauth/BrowserOpener.hpp"

namespace quarro::platform::webauth {

class XdgBrowserOpener final : public BrowserOpener {
 public:
  // `program` is "xdg-open" (looked up on PATH) except in tests.
  explicit XdgBrowserOpener(std::string program = "xdg-open") : program_(std::move(program)) {}

  // Anything but an https page is refused without starting anything. Waits only for xdg-open itself, whose
  // standard streams lead nowhere, so a browser it starts does not hold the call open.
  dispatch::Async<std::expected<void, WebAuthError>> open(std::string url) override;

 private:
  std::string program_;
};

}  // namespace quarro::platform::webauth
