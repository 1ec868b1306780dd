/*
 * Draws the prepaid balance and the auto-recharge panel as one billing card. body() has
 * AutoRechargeStatus::of turn the credit and the card label into a title, text, chip, tone and
 * action; the panel shows the first four, and the action both words the button and is what a press
 * passes on. The card holds no state of its own: presses leave through onOpenWeb and
 * onAutoRecharge, and a new balance shows when a new card is built.
 */
#include "credit/PrepaidCreditCard.hpp"

#include "billing/BillingCardFrame.hpp"
#include "billing/BillingCells.hpp"
#include "billing/ToneColours.hpp"
#include "credit/CreditText.hpp"
#include "design/Palette.hpp"
#include "design/PillButton.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

std::string PrepaidCreditCard::buttonTitle(const AutoRechargeStatus::Action& action) {
  using C = AutoRechargeStatus::Action::Case;
  switch (action.which) {
    case C::change:
      return "Change";
    case C::turnOn:
      return "Turn on";
    case C::changeCard:
      return "Change card";
    case C::addCard:
      return "Add card";
    // Breaks out to the last return, which also gives a title to a value outside the enum, so no
    // path ends without a string.
    case C::confirm:
      break;
  }
  return "Confirm payment";
}

View PrepaidCreditCard::body() const {
  // The closure takes a copy of the whole card, because callers build cards as temporaries and
  // call body() on them at once.
  return EnvironmentReader([c = *this](const Environment& env) {
    const auto& p = palette(env);
    auto status = AutoRechargeStatus::of(c.credit, c.cardLabel);
    auto panelShape = RoundedRectangle(RadiusScale::box);
    // The button's closure takes its own copies of the callback and the action, so a press needs
    // neither c nor the local status.
    auto onAutoRecharge = c.onAutoRecharge;
    auto action = status.action;
    auto panel = HStack(14, VAlign::center, Circle().fill(toneColours(p, status.tone).dot).frame(8, 8),
                        VStack(2, HAlign::leading,
                               HStack(8, VAlign::center,
                                      Text(status.title)
                                          .font(TypeScale::body(FontWeight::semibold))
                                          .foregroundColor(p.content)
                                          .lineLimit(1),
                                      StatusChip{status.chip, status.tone}.body()),
                               CreditNote{status.text}.body())
                            .fillWidth(Alignment::leading()),
                        BillingCardButton{buttonTitle(action), "Open Billing on the web", false,
                                          [onAutoRecharge, action] {
                                            // Calling an empty std::function throws, so without a
                                            // callback the press does nothing.
                                            if (onAutoRecharge) onAutoRecharge(action);
                                          }}
                            .body())
                     .padding(EdgeInsets{12, 14, 12, 12})
                     .background(p.base100)
                     .clipShape(panelShape)
                     .overlay(panelShape.stroke(p.base300, StrokeStyle{1}));
    // The balance turns to the error colour at zero as well as below it: 0 and -5 cents draw in
    // error, 1 cent in the content colour. The organization's name goes into the note exactly as
    // given, with no trimming.
    return BillingCard{
        {HStack(VAlign::center, CreditCardHeading{"Credit"}.body(), Spacer(12),
                PillButton{.title = "Add credit",
                           .kind = PillButton::Kind::filled(p.primary),
                           .help = std::string("Add credit on the web"),
                           .action = c.onOpenWeb}
                    .body()
                    .fixedSize()),
         HStack(8, VAlign::firstTextBaseline,
                Text(CreditText::usd(c.credit.availableCents))
                    .font(TypeScale::title(FontWeight::semibold, FontDesign::monospaced))
                    .foregroundColor(c.credit.availableCents <= 0 ? p.error : p.content),
                Text("available").font(TypeScale::body()).foregroundColor(p.muted)),
         CreditNote{c.orgName + " pays for everything from this credit. At $0, machines pause and keep their "
                                "disks. It never expires."}
             .body(),
         panel}}
        .body();
  });
}

}  // namespace quarro::app
