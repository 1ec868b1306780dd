// The gallery: one page that shows every kind of component, for screenshots and render tests.
#pragma once

#include "quarro/platform/ui/View.hpp"

namespace quarro::ui::gallery {

View galleryPage();

}  // namespace quarro::ui::gallery
