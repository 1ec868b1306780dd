// The workspace payer cards.
#include "billing/PayerCards.hpp"

#include <algorithm>

#include "billing/BillingCardFrame.hpp"
#include "billing/WorkspaceBillingText.hpp"
#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "models/Money.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

// Builds the cards of a workspace's billing from plain values and callbacks. Each body captures a
// copy of its card in an environment reader, because the colours depend on the environment the
// card is drawn in. The amounts and shared-payer wording come from the money and billing text
// helpers, and an unset callback or absent text leaves out the matching part of the card.
std::vector<BillingCell> BilledToCard::cellViews(const std::vector<WorkspaceBillingText::Cell>& cells) {
  std::vector<BillingCell> out;
  for (const auto& cell : cells) out.push_back(BillingCell{cell.label, cell.value, cell.sub});
  return out;
}

View WorkspaceBudgetCard::body() const {
  return EnvironmentReader([c = *this](const Environment& env) {
    auto& p = palette(env);
    // A cap of zero or less means no budget. Testing it first also keeps the division below from
    // dividing by zero.
    bool none = c.budget.capCents <= 0;
    // The share is held at 1.0 so that overspending cannot overfill the bar: 15000 cents spent of
    // a 10000 cent cap gives 1.5, drawn as 1.0.
    double fraction = none ? 0 : std::min(double(c.budget.spentCents) / double(c.budget.capCents), 1.0);
    std::vector<View> title{CardHeading{"Budget for " + c.workspace, true}, Spacer(12)};
    // Whether the callback is set also picks the footnote below, so a viewer without the button is
    // told that an owner sets the budget.
    if (c.onChange)
      title.push_back(BillingCardButton{"Change", "Change the monthly budget", false, c.onChange});
    std::vector<View> column{HStack(
        8, VAlign::firstTextBaseline,
        Text(Money::billing(c.budget.spentCents))
            .font(TypeScale::title().monospaced())
            .foregroundColor(p.content),
        Text(none ? "this month \u00b7 no budget" : "of " + Money::format(c.budget.capCents) + " this month")
            .font(TypeScale::callout())
            .foregroundColor(p.muted))};
    // The bar's second argument follows the recorded moment of reaching the budget, not the
    // fraction computed here.
    if (!none) column.push_back(billingBar(fraction, c.budget.reachedAt.has_value()));
    return View(BillingCard{
        {HStack(VAlign::center, title), VStack(10, HAlign::leading, column),
         billingFootnote(
             c.onChange ? "A budget tells you; it does not stop you. Reaching it sends an email and leaves "
                          "every running job alone \u2014 a two-day training run is not something to "
                          "kill over a number."
                        : "An owner sets the budget. Reaching it emails the owners and stops nothing.")}});
  });
}

View BilledToCard::body() const {
  return EnvironmentReader([c = *this](const Environment& env) {
    auto& p = palette(env);
    std::vector<View> cells;
    // The label doubles as the view's id, so the labels within this row need to stay distinct.
    for (const auto& cell : cellViews(WorkspaceBillingText::billedToCells(c.payer, c.prepaid)))
      cells.push_back(cell.body().id(cell.label));
    std::vector<View> items{
        HStack(VAlign::center, CardHeading{"Billed to", true}, Spacer(8),
               HStack(8, VAlign::center,
                      BillingCardButton{c.payer.card ? "Change card" : "Add card",
                                        "Change the card on the web", false, c.onChangeCard},
                      BillingCardButton{"Edit details", "Edit what the invoice is addressed to", false,
                                        c.onEdit})
                   .fixedSize()),
        Text(c.payer.label)
            .font(TypeScale::title2(FontWeight::semibold))
            .foregroundColor(p.content)
            .lineLimit(1),
        HStack(12, VAlign::center, cells).fixedSize(false, true)};
    // The line about a shared payer appears only when the helper returns a text for this
    // workspace.
    if (auto shared = WorkspaceBillingText::sharedPayer(c.payer, c.workspaceId, false))
      items.push_back(
          Text(*shared).font(TypeScale::callout()).foregroundColor(p.muted).fixedSize(false, true));
    return View(BillingCard{items});
  });
}

// Shows the payer's name alone, with no buttons, since this card takes no callbacks.
View PaidByCard::body() const {
  return EnvironmentReader([c = *this](const Environment& env) {
    auto& p = palette(env);
    return View(BillingCard{
        {CardHeading{"Paid by"}, HStack(10, VAlign::firstTextBaseline,
                                        Text(c.payer)
                                            .font(TypeScale::title2(FontWeight::medium))
                                            .foregroundColor(p.content)
                                            .lineLimit(1),
                                        Text("Only an owner sees the card, the invoices and the credit.")
                                            .font(TypeScale::callout())
                                            .foregroundColor(p.muted)
                                            .lineLimit(1))}});
  });
}

}  // namespace quarro::app
