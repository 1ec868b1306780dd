#include "design/DialogField.hpp"

#include "design/FieldInput.hpp"

namespace quarro::app {

platform::ui::View DialogField::body() const {
  return fieldBox(placeholder, text, secure, 12);
}

}  // namespace quarro::app
