// The gallery's section of drawing and text looks.
#pragma once

#include "quarro/platform/ui/View.hpp"

namespace quarro::platform::ui::gallery {

View drawingSection();

}  // namespace quarro::platform::ui::gallery
