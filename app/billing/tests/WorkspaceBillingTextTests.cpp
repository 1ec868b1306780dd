// The billing texts: card brands, the billed-to cells, shared payers, invoice lines, UTC dates and periods,
// and the web site's billing links.
#include <gtest/gtest.h>

#include "billing/BillingFormat.hpp"
#include "billing/WebBilling.hpp"
#include "billing/WorkspaceBillingText.hpp"

namespace quarro::app {
namespace {

using Cell = WorkspaceBillingText::Cell;

// Pins down the exact wording and links that billing shows, by comparing whole strings. Payers,
// cards and invoices are built by hand rather than decoded, so these tests depend on the text
// functions alone. The functions are called with all their input as arguments, including the base
// address of links and the prepaid choice. Dates are built from this constant plus whole days,
// which makes 5 March four days on from it.
constexpr std::int64_t kMar1 = 1740787200;  // 2025-03-01T00:00:00Z
constexpr std::int64_t kDay = 86400;

// Only "amex" is matched whatever its case. Other brands just get a capital first letter, so
// "VISA" stays as it is, and an empty brand becomes "Card".
TEST(WorkspaceBillingText, NamesCardBrands) {
  std::pair<const char*, const char*> cases[] = {{"amex", "American Express"},
                                                 {"AMEX", "American Express"},
                                                 {"", "Card"},
                                                 {"visa", "Visa"},
                                                 {"mastercard", "Mastercard"},
                                                 {"VISA", "VISA"},
                                                 {"discover", "Discover"}};
  for (auto [brand, name] : cases) EXPECT_EQ(WorkspaceBillingText::brandName(brand), name) << brand;
}

// The cells come in a fixed order: card, invoice email, credit. The first is present even without
// a card; the email and credit cells appear only when there is something to show.
TEST(WorkspaceBillingText, BuildsTheBilledToCells) {
  Payer visa;
  visa.card = PayerCard{"visa", "4242", std::nullopt};
  Payer bank;
  // With no digits the brand stands alone, and the card's own detail becomes the note. It does so
  // even for a prepaid workspace, where a card with digits gets the top-up note.
  bank.card = PayerCard{"sepa_debit", std::nullopt, "Bank account"};
  Payer none;
  // The spaces and the tab must be trimmed from the shown address. An email of spaces only, as in
  // blankEmail, trims to nothing and gets no cell.
  none.details.email = "  ap@acme.test\t";
  // 250 cents shows as $2.50, but only when the workspace isn't prepaid; the same payer is used
  // for both cases.
  none.creditCents = 250;
  Payer blankEmail;
  blankEmail.details.email = "   ";
  struct Case {
    const char* name;
    Payer payer;
    bool prepaid;
    std::vector<Cell> cells;
  } cases[] = {
      {"card", visa, false, {{"Pays with", "Visa \u2022\u2022\u2022\u2022 4242", std::nullopt}}},
      {"card prepaid",
       visa,
       true,
       {{"Pays with", "Visa \u2022\u2022\u2022\u2022 4242", "Charged for top-ups and auto-recharge"}}},
      {"no digits", bank, true, {{"Pays with", "Sepa_debit", "Bank account"}}},
      {"no card, email, credit",
       none,
       false,
       {{"Pays with", "No card yet", std::nullopt},
        {"Invoices go to", "ap@acme.test", std::nullopt},
        {"Credit", "$2.50", std::nullopt}}},
      {"prepaid hides credit",
       none,
       true,
       {{"Pays with", "No card yet", std::nullopt},
        {"Invoices go to", "ap@acme.test", "Top-up receipts and the monthly invoice"}}},
      {"blank email", blankEmail, false, {{"Pays with", "No card yet", std::nullopt}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WorkspaceBillingText::billedToCells(c.payer, c.prepaid), c.cells) << c.name;
}

// The sentence names the payer's other workspaces, leaving out the one whose id is passed. With
// "w1" alone there is nobody else to name, so there is no sentence at all.
TEST(WorkspaceBillingText, SaysWhoElseThePayerPaysFor) {
  EXPECT_EQ(WorkspaceBillingText::list({}), "");
  EXPECT_EQ(WorkspaceBillingText::list({"a"}), "a");
  EXPECT_EQ(WorkspaceBillingText::list({"a", "b"}), "a and b");
  // Commas separate all but the last two names, which are joined by "and" with no comma before it.
  EXPECT_EQ(WorkspaceBillingText::list({"a", "b", "c"}), "a, b and c");

  Payer p;
  p.label = "Acme";
  p.workspaces = {{"w1", "Render"}};
  EXPECT_EQ(WorkspaceBillingText::sharedPayer(p, "w1", false), std::nullopt);
  p.workspaces.push_back({"w2", "Design"});
  // One other workspace makes two in all, hence "Both"; the four workspaces further down turn it
  // into "All". With the flag set, the second sentence is shorter and doesn't repeat the payer's
  // name.
  EXPECT_EQ(WorkspaceBillingText::sharedPayer(p, "w1", false),
            "Acme also pays for Design. Both are on Acme's monthly invoice, each in a section with its own "
            "subtotal.");
  EXPECT_EQ(WorkspaceBillingText::sharedPayer(p, "w1", true),
            "Acme also pays for Design. Each is a section of the monthly invoice.");
  p.workspaces.push_back({"w3", "Archive"});
  p.workspaces.push_back({"w4", "Lab"});
  EXPECT_EQ(
      WorkspaceBillingText::sharedPayer(p, "w1", false),
      "Acme also pays for Design, Archive and Lab. All are on Acme's monthly invoice, each in a section "
      "with its own subtotal.");
}

// A missing number drops its separator too, so the line starts with the amount. Status is matched
// in any case: "UNCOLLECTIBLE" reads "unpaid", and an unknown one such as "refunded" reads
// "draft".
TEST(WorkspaceBillingText, DescribesAnInvoiceInOneLine) {
  // Sets just the four fields the line is made from; the rest keep their defaults.
  auto invoice = [](std::optional<std::string> number, std::int64_t total, std::string status,
                    std::optional<std::int64_t> paid) {
    WorkspaceInvoice i;
    i.number = std::move(number);
    i.totalCents = total;
    i.status = std::move(status);
    i.paidAt = paid;
    return i;
  };
  std::pair<WorkspaceInvoice, const char*> cases[] = {
      {invoice("INV-7", 1234, "paid", kMar1 + 4 * kDay + 3600),
       "INV-7 \u00b7 $12.34 in all \u00b7 paid 5 March"},
      {invoice(std::nullopt, 0, "open", std::nullopt), "$0.00 in all \u00b7 open"},
      {invoice(std::nullopt, 500, "UNCOLLECTIBLE", std::nullopt), "$5.00 in all \u00b7 unpaid"},
      {invoice(std::nullopt, 500, "void", std::nullopt), "$5.00 in all \u00b7 void"},
      {invoice(std::nullopt, 500, "refunded", std::nullopt), "$5.00 in all \u00b7 draft"},
  };
  for (const auto& [i, line] : cases) EXPECT_EQ(WorkspaceBillingText::invoiceLine(i), line);
}

// Unlike the brand name alone, the label trims the brand first, so "  AmEx " is recognised and a
// blank brand becomes "Card". The digits are kept as given, spaces included. Without digits the
// label is "your card", even when the brand is known. The capital letter works on characters, not
// bytes, as "élan" shows.
TEST(BillingFormat, CardLabels) {
  struct Case {
    std::optional<std::string> brand, last4;
    const char* expected;
  };
  const Case cases[] = {
      {"visa", "4242", "Visa •••• 4242"},
      {"VISA", "4242", "VISA •••• 4242"},
      {"mastercard", "4444", "Mastercard •••• 4444"},
      {"  AmEx ", "0005", "American Express •••• 0005"},
      {std::nullopt, "1234", "Card •••• 1234"},
      {"   ", "1234", "Card •••• 1234"},
      {"visa", " 12 ", "Visa ••••  12 "},
      {"visa", "", "your card"},
      {"visa", std::nullopt, "your card"},
      {std::nullopt, std::nullopt, "your card"},
      {"élan", "1", "Élan •••• 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(BillingFormat::cardLabel(c.brand, c.last4), c.expected) << c.expected;
}

TEST(BillingFormat, WritesDatesInUtcWithEnglishMonths) {
  // One minute before midnight: a formatter using local time would already say 6 March in any zone
  // east of UTC.
  std::int64_t lateMar5 = kMar1 + 4 * kDay + 23 * 3600 + 59 * 60;  // still 5 March in UTC
  EXPECT_EQ(BillingFormat::monthYear(lateMar5), "March 2025");
  EXPECT_EQ(BillingFormat::monthDayYear(lateMar5), "Mar 5, 2025");
  EXPECT_EQ(BillingFormat::monthDay(lateMar5), "Mar 5");
  EXPECT_EQ(BillingFormat::dayOnly(lateMar5), "5");
  EXPECT_EQ(BillingFormat::yearOnly(lateMar5), "2025");
}

TEST(BillingFormat, WritesPeriods) {
  // The last second of 31 March: 30 days on from the 1st, plus 86399 seconds.
  std::int64_t mar31 = kMar1 + 30 * kDay + 86399;
  // Day 44 after 1 March is 14 April: 31 days reach 1 April and 13 more the 14th.
  std::int64_t mar15 = kMar1 + 14 * kDay, apr14 = kMar1 + 44 * kDay;
  std::int64_t dec15 = 1734220800, jan14 = 1736812800;  // 2024-12-15, 2025-01-14
  // Within one month the month is written once. Across months both are written, but the year is
  // taken from the end alone, so December 2024 to January 2025 shows only 2025.
  EXPECT_EQ(BillingFormat::period(kMar1, mar31), "Mar 1 \u2013 31, 2025");
  EXPECT_EQ(BillingFormat::period(mar15, apr14), "Mar 15 \u2013 Apr 14, 2025");
  EXPECT_EQ(BillingFormat::period(dec15, jan14), "Dec 15 \u2013 Jan 14, 2025");
  // A period needs both ends; with either one missing there is no text, not half a range.
  EXPECT_EQ(BillingFormat::period(kMar1, std::nullopt), std::nullopt);
  EXPECT_EQ(BillingFormat::period(std::nullopt, mar31), std::nullopt);
}

// The organisation and payment ids are percent-encoded as single path segments: the slash in "a/b"
// becomes %2F and can't add a level to the path. With an empty or absent organisation the link
// goes to the dashboard's billing page, even when the card page or a confirmation was asked for.
// An empty payment id falls back to the organisation's billing page.
TEST(WebBilling, BuildsBillingLinks) {
  const std::string base = "https://quarro.test";
  struct Case {
    std::string got, want;
  } cases[] = {
      {WebBilling::url("org-1", false, base), base + "/o/org-1/billing"},
      {WebBilling::url("org-1", true, base), base + "/o/org-1/billing/card"},
      {WebBilling::url("a/b", false, base), base + "/o/a%2Fb/billing"},
      {WebBilling::url("a b?c#d", false, base), base + "/o/a%20b%3Fc%23d/billing"},
      {WebBilling::url("", true, base), base + "/dashboard/billing"},
      {WebBilling::url(std::nullopt, false, base), base + "/dashboard/billing"},
      {WebBilling::confirm("org-1", "pi_3/x", base), base + "/o/org-1/billing/confirm/pi_3%2Fx"},
      {WebBilling::confirm("org-1", "", base), WebBilling::url("org-1", false, base)},
      {WebBilling::confirm(std::nullopt, "pi_1", base), base + "/dashboard/billing"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace quarro::app
