// A labelled text or password input of forms, with an optional hint below; only the field dims and stops
// taking input when disabled.
#pragma once

#include <optional>
#include <string>

#include "quarro/platform/ui/Binding.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct FieldInput {
  std::string title;
  platform::ui::Binding<std::string> text;
  std::string placeholder;
  bool secure = false;
  bool disabled = false;
  std::optional<std::string> hint;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

// The field both inputs share: a plain field on the inner surface, rounded by `radius` and outlined.
platform::ui::View fieldBox(const std::string& placeholder, platform::ui::Binding<std::string> text,
                            bool secure, double radius);

}  // namespace quarro::app
