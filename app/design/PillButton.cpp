/*
 * Builds the pill in one pass: the kind gives the label colour, the busy state picks the row's
 * contents, then surface, border and button are wrapped around them. Symbol, text and spinner
 * share the one colour from labelColor. Help and the accessibility value are attached last, and
 * only when present.
 */
#include "design/PillButton.hpp"
#include "design/TypeScale.hpp"

#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

// The plain outline leaves the switch and falls to the content colour, which also gives a return
// value after the switch.
Color PillButton::Kind::labelColor(const Palette& p) const {
  switch (which) {
    case Case::filled:
      return p.primaryContent;
    case Case::tintedOutline:
      return text;
    case Case::outline:
      break;
  }
  return p.content;
}

View PillButton::body() const {
  return EnvironmentReader([b = *this](const Environment& env) {
    auto& p = palette(env);
    auto color = b.kind.labelColor(p);
    auto font = TypeScale::body(FontWeight::semibold);
    std::vector<View> row;
    // Busy swaps the symbol for a spinner; without a loadingTitle the ordinary title stays.
    if (b.isLoading) {
      row.push_back(ProgressView().controlSize(ControlSize::small).tint(color));
      row.push_back(Text(b.loadingTitle.value_or(b.title)).font(font));
    } else {
      if (b.systemImage) row.push_back(Image(*b.systemImage).font(font));
      row.push_back(Text(b.title).font(font));
    }
    auto shape = RoundedRectangle(RadiusScale::button);
    // The fixed height keeps the pill 32 tall whether it holds a spinner, a symbol or just text.
    auto label = HStack(5, VAlign::center, row)
                     .foregroundColor(color)
                     .padding(Edges::horizontal, 12)
                     .height(32)
                     .background(b.kind.which == Kind::Case::filled ? b.kind.fill : Color::clear());
    // A filled pill gets no border. The tinted outline uses the caller's border colour, the plain
    // one the palette's.
    if (b.kind.which != Kind::Case::filled) {
      auto border = b.kind.which == Kind::Case::tintedOutline ? b.kind.border : p.base300;
      label = label.overlay(shape.stroke(border, StrokeStyle{1}));
    }
    // Clipped after the border, so only its inner half shows.
    auto button = Button(b.action, label.clipShape(shape))
                      .disabled(b.isLoading || b.disabled)
                      .opacity(b.disabled ? 0.5 : 1);
    if (b.accessibilityValue) button = button.accessibilityValue(*b.accessibilityValue);
    return b.help ? button.help(*b.help) : button;
  });
}

}  // namespace quarro::app
