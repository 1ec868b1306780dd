// The spend-cap sheet (titles, the amount it starts with, the submit table, turning the cap off, messages)
// and the payer details sheet (trimming, the country picker, the presenter's failures), on the headless host.
#include <gtest/gtest.h>

#include "quarro/platform/foundation/RegionNames.hpp"

#include "billing/PayerDetailsSheet.hpp"
#include "billing/SpendCapSheet.hpp"
#include "design/Palette.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"
#include "quarro/platform/ui/Published.hpp"

namespace quarro::app {
namespace {

using namespace platform::ui;
using Outcome = SpendCapSheet::Outcome;

// Sets the three values these tests vary, the cap, the amount spent and whether the cap is fixed;
// the other two fields keep neutral values.
SpendCap capOf(std::int64_t cents, std::int64_t spent = 0, bool fixed = false) {
  return SpendCap{cents, spent, false, 0, fixed};
}

TEST(SpendCapSheet, TitlesAndSubtitlesFollowTheReason) {
  // A fixed cap outranks the reason: the first case comes from a workspace, yet gets the text
  // about credit and no budget title. The amount spent always has cents in these texts, while a
  // whole cap drops them: 20050 of 20000 reads "$200.50 of $200". A cap of 12345 keeps its cents
  // as $123.45.
  struct Case {
    SpendCap cap;
    SpendCapReason reason;
    const char *title, *subtitle;
  } cases[] = {
      {capOf(5000, 5000, true), SpendCapReason::workspace("Render"), "This account runs on credit",
       "$50.00 of the $50 on this account is spent. Add a payment method to keep going \u2014 everything on "
       "your "
       "disk is kept."},
      {capOf(20000), SpendCapReason::settings(), "Monthly spend cap",
       "The most this account can spend in a month"},
      {capOf(20000, 20050),
       {SpendCapReason::Kind::reached, ""},
       "You've reached your spend cap",
       "$200.50 of $200 this month. Anything already running keeps going \u2014 starting something new needs "
       "a "
       "higher cap."},
      {capOf(12345),
       {SpendCapReason::Kind::create, ""},
       "A new workspace needs a higher cap",
       "This month's $123.45 cap is spent. Raise it or turn it off to create one."},
      {capOf(0), SpendCapReason::workspace("Render"), "Budget for Render",
       "An email at 80% and another when it is met. Nothing is stopped, whatever the figure."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SpendCapSheet::title(c.cap, c.reason), c.title);
    EXPECT_EQ(SpendCapSheet::subtitle(c.cap, c.reason), c.subtitle);
  }
}

TEST(SpendCapSheet, StartsWithTheStoredAmountExactly) {
  // Zero means there is no cap, so the field starts empty and not with "0"; a negative amount is
  // treated the same way.
  EXPECT_EQ(SpendCapSheet::initialAmount(0), "");
  EXPECT_EQ(SpendCapSheet::initialAmount(-5), "");
  EXPECT_EQ(SpendCapSheet::initialAmount(25000), "250");
  EXPECT_EQ(SpendCapSheet::initialAmount(2550), "25.50");
  // Saving the amount as shown keeps it, though it is not whole dollars; anything else typed must be.
  EXPECT_EQ(SpendCapSheet::submit("25.50", capOf(2550), SpendCapReason::settings()), (Outcome{2550, {}}));
  // The dollar sign and the space at the end are removed before the text is compared with the
  // stored amount, so this still counts as unchanged.
  EXPECT_EQ(SpendCapSheet::submit("$25.50 ", capOf(2550), SpendCapReason::workspace("R")),
            (Outcome{2550, {}}));
  // The stored amount is 2600, so 25.50 is a new entry and the rule of whole dollars refuses it.
  EXPECT_EQ(SpendCapSheet::submit("25.50", capOf(2600), SpendCapReason::settings()).cents, std::nullopt);
}

TEST(SpendCapSheet, ChecksTheAmountBeforeHandingItOn) {
  // A cap and a budget refuse bad text in different words, because an empty field is an error for
  // a cap and means "none" for a budget. The range message is shared.
  const std::string capMessage = "Enter an amount, or turn the cap off.";
  const std::string budgetMessage = "Enter a whole number of dollars, or leave it empty.";
  const std::string range = "Enter an amount between $1 and $10,000.";
  auto settings = SpendCapReason::settings();
  auto budget = SpendCapReason::workspace("Render");
  // "$250" loses its sign and becomes 250 * 100 = 25000 cents, but a space after the sign is
  // refused. 10000 dollars is the highest amount accepted. Twenty nines don't fit in 64 bits, so
  // they count as unreadable and get the plain message, not the range. For a budget, an empty
  // field, a lone "$" and "0" all give 0.
  struct Case {
    const char* typed;
    SpendCapReason reason;
    Outcome outcome;
  } cases[] = {
      {"$250", settings, {25000, {}}},
      {"250 ", settings, {25000, {}}},
      {"\t250\t", settings, {25000, {}}},
      {"$ 250", settings, {{}, capMessage}},
      {"", settings, {{}, capMessage}},
      {"0", settings, {{}, capMessage}},
      {"-5", settings, {{}, capMessage}},
      {"2.5", settings, {{}, capMessage}},
      {"1,000", settings, {{}, capMessage}},
      {"+7", settings, {700, {}}},
      {"10000", settings, {1000000, {}}},
      {"10001", settings, {{}, range}},
      {"99999999999999999999", settings, {{}, capMessage}},
      {"", budget, {0, {}}},
      {"$", budget, {0, {}}},
      {"0", budget, {0, {}}},
      {"-3", budget, {{}, budgetMessage}},
      {"abc", budget, {{}, budgetMessage}},
      {"12000", budget, {{}, range}},
      {"400", budget, {40000, {}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SpendCapSheet::submit(c.typed, capOf(0), c.reason), c.outcome) << "'" << c.typed << "'";
}

// Shows one sheet and records what its callbacks report. The callbacks hold a pointer to this
// object, so it must not be moved or copied while the host is in use.
struct SheetHost {
  std::vector<std::int64_t> saved;
  int cancelled = 0;
  int billing = 0;
  // Declared last so that it is destroyed first, while the counters its callbacks write to still
  // exist.
  std::unique_ptr<HeadlessHost> host;

  void show(SpendCap cap, SpendCapReason reason, std::optional<std::string> error = {},
            bool withBilling = false) {
    host = std::make_unique<HeadlessHost>(
        [=, this] {
          SpendCapSheet sheet{cap,
                              reason,
                              false,
                              error,
                              [this] { ++cancelled; },
                              [this](std::int64_t c) { saved.push_back(c); },
                              {}};
          // The handler stays empty unless asked for, and the sheet offers its "Billing" button
          // only when there is one.
          if (withBilling) sheet.onOpenBilling = [this] { ++billing; };
          return View(sheet).modifier(paletteTheme());
        },
        Size{480, 400});
    host->settle();
  }
  bool shows(const std::string& text) { return (*host)->find(Query::text(text)).has_value(); }
};

TEST(SpendCapSheet, SavesTurnsOffAndShowsOneMessage) {
  SheetHost s;
  s.show(capOf(25000), SpendCapReason::settings(), std::string("Couldn't change the cap. Try again."));
  EXPECT_TRUE(s.shows("250"));
  EXPECT_TRUE(s.shows("Couldn't change the cap. Try again."));
  (*s.host)->click(Query::text("250"));
  (*s.host)->pressKey(Key::end);
  (*s.host)->typeText("x");
  (*s.host)->pressKey(Key::returnKey);
  s.host->settle();
  // The field now holds "250x", which is no number, so Return must stop at the sheet and not reach
  // the save callback.
  EXPECT_TRUE(s.saved.empty());
  EXPECT_TRUE(s.shows("Enter an amount, or turn the cap off."));
  EXPECT_FALSE(s.shows("Couldn't change the cap. Try again."));  // the sheet's own message wins
  (*s.host)->click(Query::text("Turn the cap off"));
  // Turning the cap off goes through the same callback as a save, with 0 as the amount. The
  // unreadable text still in the field doesn't get in the way.
  EXPECT_EQ(s.saved, std::vector<std::int64_t>{0});
  (*s.host)->click(Query::text("Cancel"));
  EXPECT_EQ(s.cancelled, 1);

  SheetHost off;
  off.show(capOf(0), SpendCapReason::settings());
  (*off.host)->click(Query::text("Turn the cap off"));
  EXPECT_TRUE(off.saved.empty());  // nothing to turn off
  (*off.host)->click(Query::text("Save"));
  // An empty field is refused for a cap, so Save reports nothing either.
  EXPECT_TRUE(off.saved.empty());
}

TEST(SpendCapSheet, AFixedCapOffersNoField) {
  // Runs the sheet with and without a billing handler. "Close" must work both times, since there
  // is nothing to save when the cap is fixed.
  for (bool withBilling : {false, true}) {
    SheetHost s;
    s.show(capOf(5000, 5000, true), SpendCapReason::workspace("Render"), {}, withBilling);
    EXPECT_FALSE(s.shows("Save budget"));
    EXPECT_EQ(s.shows("Billing"), withBilling);
    (*s.host)->click(Query::text("Close"));
    EXPECT_EQ(s.cancelled, 1);
    if (withBilling) {
      (*s.host)->click(Query::text("Billing"));
      EXPECT_EQ(s.billing, 1);
    }
  }
}

TEST(SpendCapSheet, ABudgetOfNothingRemovesIt) {
  SheetHost s;
  s.show(capOf(0), SpendCapReason::workspace("Render"));
  EXPECT_TRUE(s.shows("Budget for Render"));
  EXPECT_TRUE(s.shows("Render has spent $0.00 of it this month. Leave it empty to have no budget."));
  (*s.host)->click(Query::text("Save budget"));
  // The 0 is passed on even though the stored budget is already 0, unlike the cap above, where
  // turning off nothing stays silent.
  EXPECT_EQ(s.saved, std::vector<std::int64_t>{0});
}

// Spaces, tabs and line ends go from both ends of the texts, but spaces inside them, as in "1 Main
// St", remain. The country is passed through untouched, so " DE" keeps its blank.
TEST(PayerDetailsSheet, TrimsEveryFieldButTheCountry) {
  PayerDetails typed{
      "  Acme Ltd \n", "\tap@acme.test ", {" 1 Main St", "Berlin\n", " DE", " 10115 "}, " DE123 \r\n"};
  EXPECT_EQ(PayerDetailsSheet::tidy(typed),
            (PayerDetails{"Acme Ltd", "ap@acme.test", {"1 Main St", "Berlin", " DE", "10115"}, "DE123"}));
  EXPECT_EQ(PayerDetailsSheet::tidy(PayerDetails{}), PayerDetails{});
}

TEST(PayerDetailsSheet, NamesCountriesAndListsOnlyLetterCodes) {
  EXPECT_EQ(PayerDetailsSheet::countryName(""), std::nullopt);
  EXPECT_EQ(PayerDetailsSheet::countryName("DE"), "Germany");
  // A code without a known name is shown as it is, so an unusual stored country still appears on
  // the sheet; no code at all gives no name.
  EXPECT_EQ(PayerDetailsSheet::countryName("QQ"), "QQ");
  const auto& countries = platform::foundation::RegionNames::countries();
  ASSERT_GT(countries.size(), 200u);
  // The picker should offer two-letter country codes and leave out regions with numeric codes. The
  // casts are needed because isalpha is undefined for a negative char.
  for (const auto& c : countries) {
    ASSERT_EQ(c.code.size(), 2u);
    EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(c.code[0])) &&
                std::isalpha(static_cast<unsigned char>(c.code[1])));
  }
}

TEST(PayerDetailsSheet, SavesWhatWasTypedAndShowsThePresentersFailures) {
  Payer payer;
  payer.id = "payer-1";
  payer.label = "Acme Ltd";
  payer.details.name = "Acme";
  std::vector<PayerDetails> saved;
  // Holds the two failures as published values, so that setting one later makes the host draw the
  // sheet again.
  struct Presenter : ObservableObject {
    Published<std::optional<std::string>> taxError{*this}, error{*this};
  } presenter;
  // The builder refers to the payer, the list of saves and the presenter, so these are declared
  // before the host and outlive it.
  HeadlessHost host(
      [&] {
        return View(PayerDetailsSheet{payer, false, presenter.error.get(), presenter.taxError.get(), [] {},
                                      [&](const PayerDetails& d) { saved.push_back(d); }})
            .modifier(paletteTheme());
      },
      Size{520, 700});
  host.settle();
  EXPECT_TRUE(host->find(Query::text("Billing details \u00b7 Acme Ltd")));
  EXPECT_TRUE(host->find(Query::text("None")));  // no country yet
  host->click(Query::text("Acme"));
  host->pressKey(Key::end);
  // Gives "Acme GmbH" with two spaces at the end, which the save below must have trimmed.
  host->typeText(" GmbH  ");
  // Found by its label, because the visible text of the picker is its current value and changes
  // during the test.
  host->click(Query::label("Country"));
  host.settle();
  host->typeText("Germany");
  host->pressKey(Key::returnKey);
  host.settle();
  host->click(Query::text("Save details"));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].name, "Acme GmbH");
  // The name typed in the picker is stored as its code.
  EXPECT_EQ(saved[0].address.country, "DE");

  // The failures arrive after a save, and the sheet is then rebuilt from a payer that still has no
  // country. "Germany" below can therefore only come from what the sheet itself has kept.
  presenter.taxError = std::string("Pick the country the tax ID belongs to");
  presenter.error = std::string("The email is not valid.");
  host.settle();
  EXPECT_TRUE(host->find(Query::text("Pick the country the tax ID belongs to")));
  EXPECT_TRUE(host->find(Query::text("The email is not valid.")));
  EXPECT_TRUE(host->find(Query::text("Germany")));  // the typed details stay
  host->click(Query::label("Country"));
  host.settle();
  host->click(Query::text("None"));
  host.settle();
  host->click(Query::text("Save details"));
  ASSERT_EQ(saved.size(), 2u);
  // Choosing "None" clears the country again, and the save goes through although the earlier
  // failures are still set.
  EXPECT_EQ(saved[1].address.country, "");
}

}  // namespace
}  // namespace quarro::app
