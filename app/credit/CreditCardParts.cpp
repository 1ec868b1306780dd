/*
 * Builds the shared pieces of the credit cards from a palette: the card frame, its button, the
 * divider and the colours of a status tone. The functions keep no state and return finished views
 * or colours, so a caller passes the palette of the current environment each time it draws.
 */
#include "credit/CreditCardParts.hpp"

#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app::credit_parts {

using namespace platform::ui;

// The same shape value clips the background and draws the border, so the corners of both agree.
// The border is laid over after the clip; a new radius needs changing in one place only.
View card(const Palette& p, std::vector<View> children) {
  auto shape = RoundedRectangle(16);
  return VStack(std::move(children), HAlign::leading, 16)
      .padding(EdgeInsets{20, 24, 20, 24})
      .fillWidth(Alignment::leading())
      .background(p.base200)
      .clipShape(shape)
      .overlay(shape.stroke(p.base300, StrokeStyle{1}));
}

View cardButton(const Palette& p, std::string title, std::string help, std::function<void()> action) {
  auto shape = RoundedRectangle(10);
  auto label = Text(title)
                   .font(Font::system(13, FontWeight::medium))
                   .foregroundColor(p.content)
                   .padding(EdgeInsets{9, 14, 9, 14})
                   .background(p.base100)
                   .clipShape(shape)
                   .overlay(shape.stroke(p.base300, StrokeStyle{1}));
  return Button(std::move(action), label).help(std::move(help)).fixedSize();
}

View rowDivider(const Palette& p) {
  return Rectangle().fill(p.base300).height(1).fillWidth();
}

// Neutral leaves the switch and shares the return below it, so a value outside the enum also gets
// the muted colours instead of running off the end.
ToneColours toneColours(const Palette& p, HistoryRow::Tone tone) {
  switch (tone) {
    case HistoryRow::Tone::success:
      return {p.success, p.runningBg, p.success};
    case HistoryRow::Tone::warning:
      return {p.warning, p.pausedBg, p.warning};
    case HistoryRow::Tone::error:
      return {p.error, p.deletingBg, p.error};
    case HistoryRow::Tone::neutral:
      break;
  }
  return {p.muted, p.base300, p.subtle};
}

}  // namespace quarro::app::credit_parts
