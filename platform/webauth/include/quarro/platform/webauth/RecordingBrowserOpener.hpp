// Test double of the browser: records the pages it was asked to open and answers as scripted.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "quarro/platform/webauth/BrowserOpener.hpp"

namespace quarro::platform::webauth {

class RecordingBrowserOpener final : public BrowserOpener {
 public:
  std::expected<void, WebAuthError> answer;  // success unless set

  dispatch::Async<std::expected<void, WebAuthError>> open(std::string url) override {
    opened.push_back(std::move(url));
    co_return answer;
  }

  std::vector<std::string> opened;
};

}  // namespace quarro::platform::webauth
