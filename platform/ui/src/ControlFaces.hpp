// The drawn parts of the built-in controls: a toggle's switch and a picker's pop-up button.
#pragma once

#include "Element.hpp"

namespace quarro::platform::ui {

View toggleFace(const Element& toggle);
View pickerFace(const Element& picker);

}  // namespace quarro::platform::ui
