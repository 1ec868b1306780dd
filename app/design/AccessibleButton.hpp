// The accessibility of the app's buttons and rows: a label, a value (empty when none), and whether it is the
// chosen one, which assistive tools read as part of the value since the view layer has no selected trait.
#pragma once

#include <string>

#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

platform::ui::View accessibleButton(platform::ui::View view, std::string label, std::string value = {},
                                    bool selected = false);

}  // namespace quarro::app
