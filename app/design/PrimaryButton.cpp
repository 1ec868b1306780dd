/*
 * Builds a filled button whose colours fall back to the palette's accent pair when the caller
 * gives none.
 */
#include "design/PrimaryButton.hpp"
#include "design/TypeScale.hpp"

#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

View PrimaryButton::body() const {
  return EnvironmentReader([b = *this](const Environment& env) {
    auto& p = palette(env);
    auto font = TypeScale::bodyLarge(FontWeight::semibold);
    std::vector<View> row;
    if (b.systemImage) row.push_back(Image(*b.systemImage).font(font));
    auto title = Text(b.title).font(font);
    // A full-width title may wrap onto more lines; otherwise it stays on one line and loses its
    // middle.
    row.push_back(b.fillsWidth ? title : title.lineLimit(1).truncationMode(Truncation::middle));
    auto label = HStack(6, VAlign::center, row)
                     .foregroundColor(b.foreground.value_or(p.primaryContent))
                     .padding(Edges::horizontal, 16);
    // Widening has to come before the background is applied, or the colour would cover only the
    // label's natural width.
    if (b.fillsWidth) label = label.fillWidth();
    auto button = Button(b.action, label.padding(Edges::vertical, 12)
                                       .background(b.color.value_or(p.primary))
                                       .clipShape(RoundedRectangle(RadiusScale::box)))
                      .disabled(b.disabled)
                      .opacity(b.disabled ? 0.5 : 1);
    return b.help ? button.help(*b.help) : button;
  });
}

}  // namespace quarro::app
