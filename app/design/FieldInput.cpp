/*
 * Builds text entry in two layers. fieldBox draws the bordered plain or password input and takes
 * its corner radius from the caller, and FieldInput stacks a title, that box and an optional hint.
 */
#include "design/FieldInput.hpp"

#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

View fieldBox(const std::string& placeholder, Binding<std::string> text, bool secure, double radius) {
  // Capturing by value also copies the placeholder, which arrives by reference and may be gone
  // when the reader runs.
  return EnvironmentReader([=](const Environment& env) {
    auto& p = palette(env);
    auto shape = RoundedRectangle(radius);
    return (secure ? SecureField(placeholder, text) : TextField(placeholder, text))
        .font(TypeScale::bodyLarge())
        .foregroundColor(p.content)
        .padding(EdgeInsets{12, 14, 12, 14})
        .background(p.base100)
        .clipShape(shape)
        .overlay(shape.stroke(p.base300, StrokeStyle{1}));
  });
}

View FieldInput::body() const {
  return EnvironmentReader([f = *this](const Environment& env) {
    auto& p = palette(env);
    // Disabling and dimming apply to the box alone, so the title keeps its full strength.
    std::vector<View> rows{Text(f.title).font(TypeScale::body()).foregroundColor(p.muted),
                           fieldBox(f.placeholder, f.text, f.secure, RadiusScale::button)
                               .disabled(f.disabled)
                               .opacity(f.disabled ? 0.6 : 1)};
    // The row is added only when there is a hint, so its absence leaves no extra gap in the stack.
    if (f.hint) rows.push_back(Text(*f.hint).font(TypeScale::subheadline()).foregroundColor(p.subtle));
    return VStack(8, HAlign::leading, rows);
  });
}

}  // namespace quarro::app
