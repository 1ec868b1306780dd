/*
 * Draws the organization's place on the tier ladder, as a card and as a track inside it.
 * PrepaidTierCard heads the card with the current tier and, while there is a next one, adds what
 * it needs and unlocks; it builds a TierTrack only when the ladder also has two tiers or more.
 * TierTrack waits for its measured width, then sets the bar, the nodes and the labels by offset.
 * Both take their wording from CreditText, and the track takes its filled fraction from there too.
 */
#include "credit/PrepaidTierCard.hpp"

#include <algorithm>
#include <chrono>

#include "billing/BillingCardFrame.hpp"
#include "billing/BillingCells.hpp"
#include "billing/ToneColours.hpp"
#include "credit/CreditText.hpp"
#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

View PrepaidTierCard::body() const {
  // The build context supplies the clock as well as the palette: nextTierLine needs the current
  // time, and taking it from ctx keeps it under the control of whoever hosts the view.
  return Component(
      [credit = credit](BuildContext& ctx) {
        const auto& p = palette(ctx.environment());
        const auto& tier = credit.tier;
        std::vector<View> parts{
            HStack(8, VAlign::center, CreditCardHeading{"Tier " + std::to_string(tier.level)}.body(),
                   StatusChip{"Current", HistoryRow::Tone::neutral}.body(), Spacer(12),
                   Text(CreditText::usdRound(tier.creditPer30DaysCents) + " per month \u00b7 " +
                        CreditText::machinesAtOnce(tier.machinesAtOnce))
                       .font(TypeScale::callout())
                       .foregroundColor(p.muted)
                       .lineLimit(1))};
        // At the top of the ladder the card ends after its heading line. The track is left out
        // with the rest, even when the ladder has several tiers.
        if (credit.next) {
          parts.push_back(RowDivider{}.body().fillWidth());
          parts.push_back(VStack(2, HAlign::leading,
                                 Text(CreditText::nextTierLine(credit, *credit.next, ctx.clock().wallNow()))
                                     .font(TypeScale::body(FontWeight::medium))
                                     .foregroundColor(p.content),
                                 CreditNote{CreditText::unlocks(*credit.next)}.body()));
          if (credit.ladder.size() >= 2) parts.push_back(TierTrack{credit, 16}.body());
        }
        return BillingCard{std::move(parts)}.body();
      },
      "PrepaidTierCard");
}

View TierTrack::body() const {
  return EnvironmentReader([track = *this](const Environment& env) {
    Palette p = palette(env);
    const auto& credit = track.credit;
    double node = track.node;
    auto n = credit.ladder.size();
    double fill = CreditText::trackFill(credit);
    // Tiers are matched by level and not by their place in the ladder, so the ladder need not
    // start at level 0.
    auto emphasised = [&credit](const PrepaidCredit::Tier& t) {
      return t.level == credit.tier.level || (credit.next && t.level == credit.next->level);
    };
    auto label = [p, &credit, emphasised](const PrepaidCredit::Tier& t) {
      bool strong = emphasised(t);
      return VStack(2, HAlign::leading,
                    Text("Tier " + std::to_string(t.level))
                        .font(TypeScale::body(strong ? FontWeight::semibold : FontWeight::medium))
                        .foregroundColor(strong ? p.content : p.muted),
                    Text(CreditText::trackLabel(credit, t))
                        .font(TypeScale::subheadline(FontWeight::regular, FontDesign::monospaced))
                        .foregroundColor(p.subtle))
          .fixedSize();
    };
    auto nodeView = [p, node](bool reached) {
      if (reached)
        return ZStack(Circle().fill(p.primary), Image("checkmark")
                                                    .font(TypeScale::micro(FontWeight::heavy))
                                                    .foregroundColor(p.primaryContent))
            .frame(node, node);
      return ZStack(Circle().fill(p.base100), Circle().strokeBorder(p.base300, 2)).frame(node, node);
    };
    // back() must not be called on an empty ladder, hence the "0". The label speaks the last
    // tier's level, not a count: levels 0, 1 and 2 with the organization on 1 read "Tier 1 of 2".
    std::string last = credit.ladder.empty() ? "0" : std::to_string(credit.ladder.back().level);
    return GeometryReader([=](Size size) {
             double w = size.width;
             // Spreads the nodes so that the first starts at 0 and the last ends at the right
             // edge. At 316 wide with 16-point nodes and three tiers, the step is (316 - 16) / 2 =
             // 150, which puts them at 0, 150 and 300. The test on n keeps a single tier from
             // dividing by zero.
             double step = n > 1 ? (w - node) / static_cast<double>(n - 1) : 0;
             // The two bars go in first so that the nodes, pushed later, lie over them. An offset
             // of 5 centres a bar 6 high in a row 16 high.
             std::vector<View> row{
                 Capsule().fill(p.base300).frame(w, 6).offset(0, 5),
                 Capsule().fill(p.primary).frame(std::max(0.0, fill * w), 6).offset(0, 5),
             };
             std::vector<View> labels;
             for (std::size_t i = 0; i < n; ++i) {
               const auto& t = credit.ladder[i];
               row.push_back(nodeView(credit.tier.level >= t.level)
                                 .offset(step * static_cast<double>(i), 0)
                                 .id("node-" + std::to_string(i)));
               View l = label(t);
               // The outer labels align to the edges of the full width; centred under their nodes
               // they could stick out of the track.
               if (i == 0) {
                 l = l.frame(w, 34, Alignment::topLeading());
               } else if (i == n - 1) {
                 l = l.frame(w, 34, Alignment::topTrailing());
               } else {
                 // Centred under the node: a box twice as wide as the distance to the centre.
                 double centre = step * static_cast<double>(i) + node / 2;
                 // With the step of 150 above, the middle centre is 150 + 8 = 158, so the box is
                 // 316 wide. Since the box starts at 0, its middle falls on the node's centre.
                 l = l.frame(2 * centre, 34, Alignment::center());
               }
               labels.push_back(l.id("label-" + std::to_string(i)));
             }
             // The rows and the gap come to 16 + 12 + 34 = 62 points for the default node, the
             // same sum as the fixed height set on the GeometryReader below. Change these numbers
             // together.
             return VStack(
                 12, HAlign::leading,
                 ZStack(Alignment::topLeading(), std::move(row)).frame(w, node, Alignment::topLeading()),
                 ZStack(Alignment::topLeading(), std::move(labels)).frame(w, 34, Alignment::topLeading()));
           })
        .frame(std::nullopt, node + 12 + 34)
        .accessibilityCombined()
        .accessibilityLabel("Tier " + std::to_string(credit.tier.level) + " of " + last);
  });
}

}  // namespace quarro::app
