// The gallery: one page that shows every kind of component, for screenshots and render tests.
#pragma once

#include "quarro/platform/ui/View.hpp"

namespace quarro::platform::ui::gallery {

View galleryPage();

}  // namespace quarro::platform::ui::gallery
