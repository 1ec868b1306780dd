// The pieces the strips under a machine's actions share: the strip's frame, the progress row, the small
// icon button and the outlined text button.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "design/Palette.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct AppStripChrome {
  // A row padded 14 at the sides and `vertical` above and below, on the raised surface with a hairline.
  static platform::ui::View strip(double vertical, std::vector<platform::ui::View> content, const Palette& p);
  // Spinner, title over subtitle, and the trailing view.
  static std::vector<platform::ui::View> progress(const std::string& title, const std::string& subtitle,
                                                  platform::ui::View trailing, const Palette& p);
  static platform::ui::View iconButton(const std::string& symbol, const std::string& help,
                                       std::function<void()> action, const Palette& p);
  static platform::ui::View textButton(const std::string& title, std::function<void()> action,
                                       const Palette& p);
};

}  // namespace quarro::app
