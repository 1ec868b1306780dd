/*
 * Sets the label and value that assistive tools read for a view, folding the selected state into
 * the value.
 */
#include "design/AccessibleButton.hpp"

namespace quarro::app {

platform::ui::View accessibleButton(platform::ui::View view, std::string label, std::string value,
                                    bool selected) {
  // A value of "Dark" becomes "Dark, selected"; an empty one becomes "selected" with no stray
  // comma.
  if (selected) value = value.empty() ? "selected" : value + ", selected";
  return view.accessibilityLabel(std::move(label)).accessibilityValue(std::move(value));
}

}  // namespace quarro::app
