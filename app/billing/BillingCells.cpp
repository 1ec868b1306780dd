/*
 * Draws the small text pieces of the billing views: a heading, a wrapping note, a coloured status
 * chip and a bordered cell with a label and a value. Each body copies what it needs into an
 * EnvironmentReader closure, so the colours are looked up in the palette of the environment the
 * piece is shown in.
 */
#include "billing/BillingCells.hpp"

#include "billing/ToneColours.hpp"
#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

View CreditCardHeading::body() const {
  return EnvironmentReader([text = text](const Environment& env) {
    return Text(text).font(TypeScale::title4(FontWeight::semibold)).foregroundColor(palette(env).content);
  });
}

View CreditNote::body() const {
  return EnvironmentReader([text = text](const Environment& env) {
    return Text(text)
        .font(TypeScale::callout())
        .foregroundColor(palette(env).muted)
        .fixedSize(false, true)
        .fillWidth(Alignment::leading());
  });
}

View StatusChip::body() const {
  return EnvironmentReader([chip = *this](const Environment& env) {
    // Text and background colours come from the one tone, so they change together.
    auto colours = toneColours(palette(env), chip.tone);
    return Text(chip.label)
        .font(TypeScale::subheadline(FontWeight::medium))
        .foregroundColor(colours.chipText)
        .padding(EdgeInsets{2, 6, 2, 6})
        .background(colours.chipBackground)
        .clipShape(RoundedRectangle(RadiusScale::small))
        .fixedSize();
  });
}

View BillingCell::body() const {
  return EnvironmentReader([cell = *this](const Environment& env) {
    auto& p = palette(env);
    std::vector<View> lines{
        Text(cell.label).font(TypeScale::callout(FontWeight::medium)).foregroundColor(p.muted),
        Text(cell.value)
            .font(TypeScale::heading(FontWeight::semibold, FontDesign::monospaced))
            .foregroundColor(p.content)
            .fixedSize(false, true)};
    // Without a sub line nothing is added, and no empty line is left in its place.
    if (cell.sub)
      lines.push_back(
          Text(*cell.sub).font(TypeScale::subheadline()).foregroundColor(p.subtle).fixedSize(false, true));
    auto shape = RoundedRectangle(RadiusScale::box);
    return VStack(4, HAlign::leading, std::move(lines))
        .padding(EdgeInsets{12, 14, 12, 14})
        .fill(Alignment::topLeading())
        .background(p.base100)
        .clipShape(shape)
        .overlay(shape.stroke(p.base300, StrokeStyle{1}));
  });
}

}  // namespace quarro::app
