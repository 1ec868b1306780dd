// The spend-cap sheet: its texts, its three bodies and the check of the amount.
#include "billing/SpendCapSheet.hpp"

#include <charconv>

#include "design/DialogShell.hpp"
#include "design/GhostButton.hpp"
#include "design/Palette.hpp"
#include "design/PrimaryActionButton.hpp"
#include "design/TypeScale.hpp"
#include "models/Money.hpp"
#include "quarro/platform/ui/BuildContext.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;
using Kind = SpendCapReason::Kind;

namespace {

// Shows a spend cap or a workspace budget and checks the amount typed for it. The same sheet has
// three bodies: a notice for an account with a fixed cap, a budget form for a workspace, and a cap
// form otherwise. Both forms send their text through submit, which yields either cents for the
// save callback or a message to show. Dollars are typed but cents are saved, and 0 cents stands
// for no budget or no cap.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t start = text[0] == '+' || text[0] == '-' ? 1 : 0;
  // A sign with no digits after it is not a number.
  if (start == text.size()) return std::nullopt;
  for (std::size_t i = start; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  std::int64_t value = 0;
  // std::from_chars reads a leading minus but not a plus, so the plus is cut off first: "+25" is
  // read as "25".
  auto digits = text[0] == '+' ? text.substr(1) : text;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A run of digits too long for 64 bits sets the error code and gives none, like any other
  // unreadable text.
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Blanks come off before dollar signs, so that the sign in " $250 " is at the edge when its turn
// comes, leaving "250".
std::string trimmed(const std::string& text) {
  std::size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  while (b < e && text[b] == '$') ++b;
  while (e > b && text[e - 1] == '$') --e;
  return text.substr(b, e - b);
}

}  // namespace

std::string SpendCapSheet::title(const SpendCap& cap, const SpendCapReason& reason) {
  // A fixed cap is tested before the reason, here and in the subtitle, so its wording wins
  // whatever opened the sheet.
  if (cap.fixed) return "This account runs on credit";
  switch (reason.kind) {
    case Kind::settings:
      return "Monthly spend cap";
    case Kind::reached:
      return "You've reached your spend cap";
    case Kind::create:
      return "A new workspace needs a higher cap";
    // The workspace case leaves the switch for the return below, which also gives a result for a
    // kind outside the listed ones.
    case Kind::workspace:
      break;
  }
  return "Budget for " + reason.name;
}

std::string SpendCapSheet::subtitle(const SpendCap& cap, const SpendCapReason& reason) {
  if (cap.fixed)
    return Money::billing(cap.spentCents) + " of the " + Money::format(cap.capCents) +
           " on this account is spent. Add a payment method to keep going \u2014 everything on your disk is "
           "kept.";
  switch (reason.kind) {
    case Kind::settings:
      return "The most this account can spend in a month";
    case Kind::reached:
      return Money::billing(cap.spentCents) + " of " + Money::format(cap.capCents) +
             " this month. Anything already running keeps going \u2014 starting something new needs a higher "
             "cap.";
    case Kind::create:
      return "This month's " + Money::format(cap.capCents) +
             " cap is spent. Raise it or turn it off to create one.";
    case Kind::workspace:
      break;
  }
  return "An email at 80% and another when it is met. Nothing is stopped, whatever the figure.";
}

std::string SpendCapSheet::initialAmount(std::int64_t capCents) {
  // A cap below one cent leaves the field empty, so its placeholder shows instead of a zero.
  if (capCents < 1) return "";
  auto text = Money::format(capCents);  // "$250" or "$25.50"
  // Drops the leading dollar sign, since the sheet draws its own in front of the field.
  return text.substr(1);
}

// Turns the typed text into cents or a message, never both. A cap of 2550 cents is shown as
// "25.50", which the whole-number check would refuse, so that exact text is matched first and
// returns 2550 again.
SpendCapSheet::Outcome SpendCapSheet::submit(const std::string& amount, const SpendCap& cap,
                                             const SpendCapReason& reason) {
  bool budget = reason.kind == Kind::workspace;
  auto text = trimmed(amount);
  // The stored amount, shown exactly, saves unchanged even when it is not whole dollars.
  if (cap.capCents % 100 != 0 && !text.empty() && text == initialAmount(cap.capCents))
    return {cap.capCents, {}};
  auto value = wholeNumber(text);
  // For a budget, an empty field or a zero is a valid answer and saves 0. Unreadable text gives no
  // value, which does not equal 0, so it falls through to the message below.
  if (budget && (text.empty() || value == 0)) return {0, {}};
  // Negative amounts are caught here, as is a 0 typed for a cap, where the message points to
  // turning it off instead.
  if (!value || *value < 1)
    return {{},
            budget ? "Enter a whole number of dollars, or leave it empty."
                   : "Enter an amount, or turn the cap off."};
  // The upper limit is checked before the multiplication, so the result is at most 10000 * 100 =
  // 1000000 cents and cannot overflow.
  if (*value > 10000) return {{}, "Enter an amount between $1 and $10,000."};
  return {*value * 100, {}};
}

View SpendCapSheet::body() const {
  return Component(
      [s = *this](BuildContext& ctx) {
        // Both states belong to the component: the text being typed, and the message from the last
        // local check.
        auto amount = ctx.state(initialAmount(s.cap.capCents));
        auto invalid = ctx.state(std::optional<std::string>());
        auto& p = palette(ctx.environment());
        // Shared by the Save button and the field's submit action. The message is set on every
        // run, so a valid amount clears an earlier complaint. An outcome of 0 cents still counts
        // as present and is saved.
        auto run = [s, amount, invalid] {
          auto outcome = submit(amount.get(), s.cap, s.reason);
          invalid.set(outcome.invalid);
          if (outcome.cents && s.onSave) s.onSave(*outcome.cents);
        };
        // A fixed cap rules out the budget form even for a workspace, which keeps the body and the
        // dialog width in step.
        bool budget = s.reason.kind == Kind::workspace && !s.cap.fixed;
        std::vector<View> content{Text(subtitle(s.cap, s.reason))
                                      .font(TypeScale::callout())
                                      .foregroundColor(p.muted)
                                      .fixedSize(false, true)};
        // A complaint about the typed amount takes precedence over the error handed in from
        // outside.
        std::optional<std::string> message = invalid.get() ? invalid.get() : s.error;
        // Appends to the content at the point of the call, so each form can place the message
        // after its own explanation. The capture by reference is fine because it is only called
        // while this body is being built.
        auto messageLine = [&] {
          if (message)
            content.push_back(
                Text(*message).font(TypeScale::callout()).foregroundColor(p.error).fixedSize(false, true));
        };
        // This body has no amount field and no Save, so nothing here reaches submit or the save
        // callback.
        if (s.cap.fixed) {
          std::vector<View> buttons{Spacer(), GhostButton{"Close", s.onCancel}};
          if (s.onOpenBilling)
            buttons.push_back(PrimaryActionButton{"Billing", false, false, s.onOpenBilling});
          content.push_back(HStack(8, VAlign::center, buttons));
        } else if (budget) {
          auto shape = RoundedRectangle(RadiusScale::button);
          content.push_back(Text("Monthly budget").font(TypeScale::callout()).foregroundColor(p.muted));
          content.push_back(HStack(6, VAlign::center, Text("$").foregroundColor(p.muted),
                                   TextField("400", amount).onSubmit(run))
                                .padding(EdgeInsets{10, 12, 10, 12})
                                .background(p.base100)
                                .clipShape(shape)
                                .overlay(shape.stroke(invalid.get() ? p.error : p.base300, StrokeStyle{1})));
          content.push_back(Text(s.reason.name + " has spent " + Money::billing(s.cap.spentCents) +
                                 " of it this month. Leave it empty to have no budget.")
                                .font(TypeScale::callout())
                                .foregroundColor(p.subtle)
                                .fixedSize(false, true));
          messageLine();
          content.push_back(HStack(8, VAlign::center, Spacer(), GhostButton{"Cancel", s.onCancel},
                                   PrimaryActionButton{"Save budget", s.saving, false, run}));
        } else {
          auto shape = RoundedRectangle(RadiusScale::box);
          content.push_back(
              HStack(8, VAlign::center,
                     Text("$").font(TypeScale::bodyLarge().monospaced()).foregroundColor(p.muted),
                     TextField("100", amount).font(TypeScale::bodyLarge().monospaced()).onSubmit(run),
                     Text("per month").font(TypeScale::callout()).foregroundColor(p.subtle).fixedSize())
                  .padding(EdgeInsets{10, 12, 10, 12})
                  .background(p.base100)
                  .clipShape(shape)
                  .overlay(shape.stroke(p.base300, StrokeStyle{1})));
          content.push_back(
              Text("We email you at 80% and again when you reach it. Nothing is stopped or refused.")
                  .font(TypeScale::callout())
                  .foregroundColor(p.muted)
                  .fixedSize(false, true));
          messageLine();
          // There is nothing to turn off when the cap is already 0, and a save under way must not
          // be joined by a second one.
          bool offDisabled = s.saving || s.cap.capCents == 0;
          auto off = Button(
                         [s, invalid] {
                           // This button bypasses submit, so it has to clear the old message
                           // itself before saving 0.
                           invalid.set(std::nullopt);
                           if (s.onSave) s.onSave(0);
                         },
                         Text("Turn the cap off").font(TypeScale::body()).foregroundColor(p.muted))
                         .disabled(offDisabled)
                         .opacity(offDisabled ? 0.4 : 1);
          content.push_back(
              HStack(8, VAlign::center, off, Spacer(),
                     GhostButton{s.reason.kind == Kind::settings ? "Cancel" : "Not now", s.onCancel},
                     PrimaryActionButton{"Save", s.saving, false, run}));
        }
        return View(DialogShell{title(s.cap, s.reason), budget ? 440.0 : 420.0,
                                VStack(12, HAlign::leading, content)});
      },
      "SpendCapSheet");
}

}  // namespace quarro::app
