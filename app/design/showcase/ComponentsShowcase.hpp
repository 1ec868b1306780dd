// Every component of the design system in every state on one page, for screenshots in light and dark.
#pragma once

#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

platform::ui::View componentsShowcase();

}  // namespace quarro::app
