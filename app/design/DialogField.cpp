/*
 * Passes its members to the shared fieldBox, with the corner radius of a box.
 */
#include "design/DialogField.hpp"

#include "design/FieldInput.hpp"
#include "design/TypeScale.hpp"

namespace quarro::app {

platform::ui::View DialogField::body() const {
  return fieldBox(placeholder, text, secure, RadiusScale::box);
}

}  // namespace quarro::app
