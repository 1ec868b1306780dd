// What the account sheets share: the explanatory text, the error line (absent without an error), the row
// of a quiet button and the sheet's main button.
#pragma once

#include <optional>
#include <string>

#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct AccountSheetParts {
  static platform::ui::View note(std::string text);
  static platform::ui::View errorLine(const std::optional<std::string>& error);
  static platform::ui::View buttonRow(platform::ui::View quiet, platform::ui::View main);
  // The accent button with the busy title while `busy`; it keeps its full colour and shows no spinner,
  // and is disabled from outside so it cannot be pressed twice.
  static platform::ui::View mainButton(std::string title, std::string busyTitle, bool busy,
                                       std::function<void()> action);
};

}  // namespace quarro::app
