#include "billing/BillingCells.hpp"

#include "billing/ToneColours.hpp"
#include "design/Palette.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

View CreditCardHeading::body() const {
  return EnvironmentReader([text = text](const Environment& env) {
    return Text(text).font(Font::system(16, FontWeight::semibold)).foregroundColor(palette(env).content);
  });
}

View CreditNote::body() const {
  return EnvironmentReader([text = text](const Environment& env) {
    return Text(text)
        .font(Font::system(12))
        .foregroundColor(palette(env).muted)
        .fixedSize(false, true)
        .fillWidth(Alignment::leading());
  });
}

View StatusChip::body() const {
  return EnvironmentReader([chip = *this](const Environment& env) {
    auto colours = toneColours(palette(env), chip.tone);
    return Text(chip.label)
        .font(Font::system(11, FontWeight::medium))
        .foregroundColor(colours.chipText)
        .padding(EdgeInsets{2, 6, 2, 6})
        .background(colours.chipBackground)
        .clipShape(RoundedRectangle(6))
        .fixedSize();
  });
}

View BillingCell::body() const {
  return EnvironmentReader([cell = *this](const Environment& env) {
    auto& p = palette(env);
    std::vector<View> lines{
        Text(cell.label).font(Font::system(12, FontWeight::medium)).foregroundColor(p.muted),
        Text(cell.value)
            .font(Font::system(15, FontWeight::semibold, FontDesign::monospaced))
            .foregroundColor(p.content)
            .fixedSize(false, true)};
    if (cell.sub)
      lines.push_back(
          Text(*cell.sub).font(Font::system(11)).foregroundColor(p.subtle).fixedSize(false, true));
    auto shape = RoundedRectangle(12);
    return VStack(std::move(lines), HAlign::leading, 4)
        .padding(EdgeInsets{12, 14, 12, 14})
        .fill(Alignment::topLeading())
        .background(p.base100)
        .clipShape(shape)
        .overlay(shape.stroke(p.base300, StrokeStyle{1}));
  });
}

}  // namespace quarro::app
