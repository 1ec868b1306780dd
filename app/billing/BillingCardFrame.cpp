// The billing card frame and its pieces.
#include "billing/BillingCardFrame.hpp"

#include <algorithm>

#include "design/Palette.hpp"
#include "design/PillButton.hpp"
#include "design/PrimaryButton.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

View BillingCard::body() const {
  // The modifiers build on each other from the inside out. The background comes after the padding
  // and the full width, so it covers both, and the border is laid on after the clip, so the clip
  // does not cut it.
  return EnvironmentReader([items = content](const Environment& env) {
    auto& p = palette(env);
    auto shape = RoundedRectangle(RadiusScale::card);
    return VStack(16, HAlign::leading, items)
        .padding(EdgeInsets{20, 24, 20, 24})
        .fillWidth(Alignment::leading())
        .background(p.base200)
        .clipShape(shape)
        .overlay(shape.stroke(p.base300, StrokeStyle{1}));
  });
}

View CardHeading::body() const {
  return EnvironmentReader([h = *this](const Environment& env) {
    auto text =
        Text(h.text).font(TypeScale::title4(FontWeight::semibold)).foregroundColor(palette(env).content);
    // With oneLine a long heading ends in an ellipsis; otherwise it may wrap onto more lines.
    return h.oneLine ? text.lineLimit(1).truncationMode(Truncation::tail) : text;
  });
}

View RowDivider::body() const {
  // Only the height is set; the rule takes the width its container offers.
  return EnvironmentReader(
      [](const Environment& env) { return Rectangle().fill(palette(env).base300).height(1); });
}

View BillingCardButton::body() const {
  return EnvironmentReader([b = *this](const Environment& env) {
    auto& p = palette(env);
    std::vector<View> parts{Text(b.title).font(TypeScale::body(FontWeight::medium))};
    // The arrow marks a button that leads out to the web. It is drawing only: the flag does not
    // change what the action does.
    if (b.opensWeb)
      parts.push_back(Image("arrow.up.right").font(TypeScale::subheadline(FontWeight::semibold)));
    auto shape = RoundedRectangle(RadiusScale::button);
    auto label = HStack(5, VAlign::center, parts)
                     .foregroundColor(p.content)
                     .padding(EdgeInsets{9, 14, 9, 14})
                     .background(p.base100)
                     .clipShape(shape)
                     .overlay(shape.stroke(p.base300, StrokeStyle{1}));
    // The fixed size keeps the button from being squeezed when a long heading or text shares the
    // row with it.
    return Button(b.action, label).help(b.help).fixedSize();
  });
}

View CardReminderNotice::body() const {
  return EnvironmentReader([n = *this](const Environment& env) {
    auto& p = palette(env);
    return HStack(12, VAlign::center,
                  Image("exclamationmark.triangle")
                      .font(TypeScale::body(FontWeight::semibold))
                      .foregroundColor(p.warning),
                  Text(n.text).font(TypeScale::callout()).foregroundColor(p.content).fixedSize(false, true),
                  Spacer(8),
                  View(PillButton{.title = "Replace card",
                                  .kind = PillButton::Kind::filled(p.primary),
                                  .action = n.onReplace})
                      .fixedSize())
        .padding(EdgeInsets{12, 14, 12, 14})
        .fillWidth(Alignment::leading())
        .background(p.pausedBg)
        .clipShape(RoundedRectangle(RadiusScale::box));
  });
}

View BillingNote::body() const {
  return EnvironmentReader([n = *this](const Environment& env) {
    auto& p = palette(env);
    std::vector<View> items{Text(n.text)
                                .font(TypeScale::bodyLarge())
                                .foregroundColor(p.muted)
                                .multilineTextAlignment(TextAlignment::center)};
    // The title decides whether there is a button; an action without a title is not reachable. The
    // button fills the width it gets, but only up to 200.
    if (n.actionTitle)
      items.push_back(View(PrimaryButton{.title = *n.actionTitle,
                                         .color = p.primary,
                                         .foreground = p.primaryContent,
                                         .fillsWidth = true,
                                         .action = n.action})
                          .maxWidth(200));
    return VStack(12, HAlign::center, items).fillWidth();
  });
}

// Three rows come out as row, rule, row, rule, row, and an empty list as an empty stack. Spacing
// is 0, so any room around the rules must come from padding on the rows themselves.
View dividedRows(std::vector<View> rows) {
  std::vector<View> out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) out.push_back(RowDivider{});
    out.push_back(std::move(rows[i]));
  }
  return VStack(0, HAlign::leading, out);
}

View billingFootnote(const std::string& text) {
  // Copies the text, since the closure runs after the caller's reference may have ended.
  return EnvironmentReader([text](const Environment& env) {
    return Text(text)
        .font(TypeScale::subheadline())
        .foregroundColor(palette(env).muted)
        .fixedSize(false, true);
  });
}

View billingBar(double fraction, bool warn) {
  return EnvironmentReader([fraction, warn](const Environment& env) {
    auto& p = palette(env);
    // The filled part needs a real width, which is known only at layout: a fraction of 0.25 in a
    // bar 200 wide gives 50. The palette is captured by value because this inner closure may run
    // after the outer one has returned.
    return GeometryReader([fraction, warn, p](Size size) {
             return ZStack(
                 Alignment::leading(), Capsule().fill(p.base300),
                 Capsule().fill(warn ? p.warning : p.primary).width(std::max(0.0, fraction * size.width)));
           })
        .height(6);
  });
}

}  // namespace quarro::app
