// The account cards of the billing overview.
#include "billing/AccountCards.hpp"

#include <algorithm>
#include <cmath>

#include "quarro/platform/foundation/UnicodeText.hpp"

#include "billing/BillingCardFrame.hpp"
#include "billing/BillingFormat.hpp"
#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "models/Money.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

namespace {

const char* kLinesNote =
    "The workspace and each machine have a line of their own, for the hours they ran. Storage bills around "
    "the "
    "clock, whether anything is running or not.";

View bigAmount(const std::string& text, const Palette& p) {
  return Text(text).font(TypeScale::title().monospaced()).foregroundColor(p.content);
}

View caption(const std::string& text, const Palette& p) {
  return Text(text).font(TypeScale::callout()).foregroundColor(p.muted);
}

}  // namespace

// Draws both the line items and the total, which differ only in weight and size. The closure
// copies its arguments because it runs later, when the references passed in may be gone.
View UsageCard::row(const std::string& label, const std::optional<std::string>& sublabel,
                    const std::string& amount, bool emphasized) {
  return EnvironmentReader([=](const Environment& env) {
    auto& p = palette(env);
    std::vector<View> lines{Text(label)
                                .font(emphasized ? TypeScale::bodyLarge(FontWeight::semibold)
                                                 : TypeScale::body(FontWeight::medium))
                                .foregroundColor(p.content)};
    if (sublabel) lines.push_back(Text(*sublabel).font(TypeScale::subheadline()).foregroundColor(p.muted));
    return HStack(
        VAlign::center, VStack(2, HAlign::leading, lines), Spacer(12),
        Text(amount)
            .font((emphasized ? TypeScale::bodyLarge(FontWeight::semibold) : TypeScale::body()).monospaced())
            .foregroundColor(p.content));
  });
}

View UsageCard::body() const {
  // The card is copied into the closure, as in the other cards here. A card is often a temporary
  // that turns into a View on the spot, so a captured this could dangle by the time the closure
  // runs.
  return EnvironmentReader([c = *this](const Environment& env) {
    auto& p = palette(env);
    std::vector<View> title{CardHeading{"Usage this period"}, Spacer(12)};
    std::optional<std::string> period;
    // The period depends on the usage alone, not on its line items, so it can stand beside the
    // heading while the card says there was no usage.
    if (c.usage) period = BillingFormat::period(c.usage->periodStart, c.usage->periodEnd);
    if (period) title.push_back(caption(*period, p));
    std::vector<View> items{HStack(VAlign::center, title)};
    // Missing usage and usage without line items end in the same message. The estimated total is
    // then left out too, whatever its value.
    if (c.usage && !c.usage->lineItems.empty()) {
      std::vector<View> rows;
      // Each row is tagged with the id of its item rather than with its position in the list.
      for (const auto& item : c.usage->lineItems)
        rows.push_back(row(item.label, item.sublabel, Money::billing(item.amount), false)
                           .padding(EdgeInsets{16, 0, 16, 0})
                           .id(item.id));
      auto list = dividedRows(std::move(rows));
      // The total is taken as given in the usage and not summed from the rows. It stays outside
      // dividedRows, so no rule is drawn between it and the last item.
      auto total = row("Estimated total", std::nullopt, Money::billing(c.usage->estimatedTotal), true)
                       .padding(EdgeInsets{16, 0, 16, 0});
      items.push_back(VStack(0, HAlign::leading, list, total));
      if (c.showsNote) items.push_back(billingFootnote(kLinesNote));
    } else {
      items.push_back(Text("No usage this period.").font(TypeScale::body()).foregroundColor(p.muted));
    }
    return View(BillingCard{items});
  });
}

double SpendCapCard::fraction(const SpendCap& cap) {
  // Keeps a cap of zero or less out of the division below.
  if (cap.capCents < 1) return 0;
  // The casts avoid integer division: 1500 of 2000 cents gives 0.75, not 0. Spending 2500 of 2000
  // gives 1.25 and is held at 1.
  return std::min(double(cap.spentCents) / double(cap.capCents), 1.0);
}

std::string SpendCapCard::footnote(const SpendCap& cap) {
  // Tested before the missing cap, so a fixed cap gets the hard ceiling text whatever its amount.
  if (cap.fixed)
    return "With nothing to charge, a warning stops nothing, so this one is a hard ceiling: at " +
           Money::format(cap.capCents) +
           " the workspace and every machine stop. Add a card and it becomes a budget that only tells you.";
  if (cap.capCents < 1)
    return "With no cap, nothing stops a new workspace or a machine. Set one at any time.";
  return "We warn you before the cap is reached, and never stop a running job without telling you. Raise it "
         "at "
         "any time.";
}

View SpendCapCard::body() const {
  // No cap record at all draws nothing. A record with a cap below 1 cent is another case: the card
  // is drawn with "no cap", without percentage or bar, and the Change button stays so that a cap
  // can be set.
  if (!cap) return View();
  return EnvironmentReader([c = *this](const Environment& env) {
    auto& p = palette(env);
    const auto& cap = *c.cap;
    bool noCap = cap.capCents < 1;
    double f = fraction(cap);
    std::vector<View> figures{
        bigAmount(Money::billing(cap.spentCents), p),
        caption(noCap ? "this month \u00b7 no cap" : "of " + Money::format(cap.capCents) + " this month", p),
        Spacer(12)};
    // Rounded to a whole percent: 1515 of 2000 cents is 75.75 and shows as 76%. Past the cap it
    // stays at 100%, while the amount on the left goes on showing the real spend.
    if (!noCap) figures.push_back(caption(std::to_string(std::llround(f * 100)) + "%", p));
    std::vector<View> column{HStack(8, VAlign::firstTextBaseline, figures)};
    // The warning colour follows the reached flag of the cap, not the fraction worked out here.
    if (!noCap) column.push_back(billingBar(f, cap.reached));
    return View(BillingCard{{HStack(VAlign::center, CardHeading{"Spend cap"}, Spacer(12),
                                    BillingCardButton{"Change", "Change the monthly cap", false, c.onChange}),
                             VStack(10, HAlign::leading, column), billingFootnote(footnote(cap))}});
  });
}

View PaymentMethodCard::brandBadge(const std::string& brand) {
  return EnvironmentReader([brand](const Environment& env) {
    auto& p = palette(env);
    auto shape = RoundedRectangle(RadiusScale::small);
    std::string upper;
    // Only the ASCII letters a to z are raised, so "visa" becomes "VISA". Other bytes, including
    // those of multi-byte UTF-8 characters, pass unchanged, and the locale plays no part.
    for (char ch : brand) upper.push_back(ch >= 'a' && ch <= 'z' ? char(ch - 'a' + 'A') : ch);
    return Text(upper)
        .font(TypeScale::subheadline(FontWeight::medium).monospaced())
        .foregroundColor(p.content)
        .padding(EdgeInsets{4, 8, 4, 8})
        .background(p.base100)
        .clipShape(shape)
        .overlay(shape.stroke(p.base300, StrokeStyle{1}));
  });
}

std::string PaymentMethodCard::title(const PaymentMethod& method) {
  auto name = platform::foundation::UnicodeText::capitalizedWords(method.brand);
  // Without the last four digits the capitalized brand stands alone.
  if (method.last4) name += " ending in " + *method.last4;
  return name;
}

std::optional<std::string> PaymentMethodCard::subLine(const PaymentMethod& method) {
  // The last four digits decide whether the method is treated as a card. Without them any expiry
  // is ignored, and the result is empty if there is no detail either.
  if (!method.last4) return method.detail;
  std::string out;
  // Month and year are needed together; with only one of them the expiry is left out.
  if (method.expMonth && method.expYear) {
    std::string month = std::to_string(*method.expMonth);
    // Pads to two digits, so month 3 is shown as "03" and 12 stays as it is.
    if (month.size() < 2) month = "0" + month;
    out = "Expires " + month + " / " + std::to_string(*method.expYear);
  }
  // The dot goes in only when an expiry stands before it, so a detail on its own does not start
  // with a separator.
  if (method.detail) out += (out.empty() ? "" : " \u00b7 ") + *method.detail;
  // Returns nothing instead of an empty string, so that body() adds no blank second line.
  if (out.empty()) return std::nullopt;
  return out;
}

View PaymentMethodCard::body() const {
  return EnvironmentReader([c = *this](const Environment& env) {
    auto& p = palette(env);
    // Filled by one of the two branches below, so the Manage button is there with or without a
    // card on file.
    View left;
    if (c.method) {
      std::vector<View> lines{
          Text(title(*c.method)).font(TypeScale::bodyLarge(FontWeight::medium)).foregroundColor(p.content)};
      if (auto sub = subLine(*c.method)) lines.push_back(caption(*sub, p));
      left = HStack(12, VAlign::center, brandBadge(c.method->brand), VStack(2, HAlign::leading, lines));
    } else {
      left = Text("No card on file.").font(TypeScale::bodyLarge()).foregroundColor(p.muted);
    }
    return View(BillingCard{{CardHeading{"Payment method"},
                             HStack(VAlign::center, left, Spacer(12),
                                    BillingCardButton{"Manage", "Manage on the web", true, c.onManage})}});
  });
}

View CreditBalanceCard::body() const {
  // A zero or negative balance draws nothing, so the card never shows an amount below one cent.
  if (balanceCents < 1) return View();
  return EnvironmentReader([cents = balanceCents](const Environment& env) {
    auto& p = palette(env);
    return View(BillingCard{{CardHeading{"Credit"},
                             HStack(8, VAlign::firstTextBaseline, bigAmount(Money::billing(cents), p),
                                    caption("comes off your next invoice", p)),
                             Text("Credit does not raise your spend cap.")
                                 .font(TypeScale::subheadline())
                                 .foregroundColor(p.muted)}});
  });
}

}  // namespace quarro::app
