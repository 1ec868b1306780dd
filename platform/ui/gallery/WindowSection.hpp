// The gallery's section of what a window adds to its views: selectable text, a long pop-up menu that scrolls,
// and an overlay that dims only the view presenting it.
#pragma once

#include <string>
#include <vector>

#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::platform::ui::gallery {

View windowSection();
// The pop-up's options: every country, far more than a window's height of them.
const std::vector<PickerOption>& galleryCountries();

}  // namespace quarro::platform::ui::gallery
