// How a view opens a web address: an environment value, so the app hands addresses to the default browser
// and a test window records them.
#pragma once

#include <functional>
#include <string>

#include "quarro/platform/ui/UrlOpener.hpp"

namespace quarro::app {

struct OpenUrlAction {
  using Value = std::function<void(const std::string& url)>;
  // The user's browser; what cannot be opened there is dropped.
  static Value defaultValue() {
    return [](const std::string& url) { (void)platform::ui::openInBrowser(url); };
  }
};

}  // namespace quarro::app
