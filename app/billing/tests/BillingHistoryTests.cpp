// Invoice months (grouping, order, worst status) and the billing history (rows, chips, order, days).
#include <gtest/gtest.h>

#include "billing/BillingHistory.hpp"
#include "billing/InvoiceMonth.hpp"

namespace quarro::app {
namespace {

constexpr std::int64_t kMar1 = 1740787200;  // 2025-03-01T00:00:00Z
constexpr std::int64_t kDay = 86400;

// Fills just the fields that grouping reads, so a test that needs a number, a summary or a link
// sets it on the returned invoice. Passing nullopt for the time makes an undated invoice.
Invoice invoice(std::string id, std::optional<std::int64_t> at, std::int64_t cents, std::string status,
                std::optional<std::string> currency = "usd") {
  Invoice i;
  i.id = std::move(id);
  i.periodLabel = at;
  i.amountDue = cents;
  i.status = std::move(status);
  i.currency = std::move(currency);
  return i;
}

std::vector<std::string> ids(const std::vector<InvoiceMonth>& months) {
  std::vector<std::string> out;
  for (const auto& m : months) out.push_back(m.id);
  return out;
}

TEST(InvoiceMonth, GroupsByMonthAndCurrencyNewestFirst) {
  EXPECT_TRUE(groupInvoicesByMonth({}).empty());
  // The two times sit half an hour inside either end of March in UTC. Cutting months in a zone an
  // hour or more behind UTC would move the first into February, and one as far ahead would move
  // the second into April.
  std::int64_t early = kMar1 + 1800, late = kMar1 + 30 * kDay + 23 * 3600 + 1800;  // 00:30 and 31st 23:30
  auto months = groupInvoicesByMonth({
      invoice("u1", std::nullopt, 5, "paid"),
      invoice("a", early, 100, "paid"),
      invoice("e", early, 50, "paid", "eur"),
      invoice("feb", kMar1 - kDay, 7, "paid"),
      invoice("b", late, 200, "open"),
      invoice("u2", std::nullopt, 6, "void"),
      invoice("n", kMar1 + kDay, 1, "paid", std::nullopt),
  });
  // The key is year, unpadded month and currency, and a missing currency leaves the tail empty.
  // March yields three groups, ordered as their newest invoices are: usd on the 31st, no currency
  // on the 2nd, eur on the 1st. Undated invoices come last although one of them was first in the
  // input.
  EXPECT_EQ(ids(months),
            (std::vector<std::string>{"2025-3-usd", "2025-3-", "2025-3-eur", "2025-2-usd", "undated-usd"}));
  const auto& march = months[0];
  EXPECT_EQ(march.labelAt, late);
  // 100 + 200 cents; the 50 in eur belongs to another group, because amounts in different
  // currencies can't be added.
  EXPECT_EQ(march.total, 300);
  EXPECT_EQ(march.status, "open");
  ASSERT_EQ(march.invoices.size(), 2u);
  // Inside a month the older "a" still precedes "b", so the newest-first order applies to the
  // months and not to the invoices in them.
  EXPECT_EQ(march.invoices[0].id, "a");
  // Undated invoices of one currency share a group, whatever their status: 5 + 6.
  EXPECT_EQ(months[4].total, 11);
  EXPECT_FALSE(months[4].labelAt);
  EXPECT_EQ(months[1].currency, std::nullopt);
  EXPECT_EQ(months[2].currency, "eur");
}

// Ranking ignores case, but the result keeps the spelling it was given: "OPEN" against "paid"
// returns "OPEN". On a tie the first argument wins, as "Paid" over "paid" and "weird" over "odd"
// show. The first two cases swap the arguments to show that order doesn't matter when the ranks
// differ.
TEST(InvoiceMonth, KeepsTheWorstStatus) {
  struct Case {
    const char *a, *b, *worse;
  } cases[] = {{"paid", "open", "open"},         {"open", "paid", "open"},
               {"paid", "refunded", "refunded"}, {"Paid", "paid", "Paid"},
               {"void", "draft", "draft"},       {"uncollectible", "open", "uncollectible"},
               {"OPEN", "paid", "OPEN"},         {"weird", "odd", "weird"}};
  for (const auto& c : cases) EXPECT_EQ(worseInvoiceStatus(c.a, c.b), c.worse) << c.a << " " << c.b;
}

// The total matters as well as the status: paid or void with nothing to pay reads "No charge",
// while an open invoice stays "Open" even at zero.
TEST(HistoryRow, ChipFollowsStatusAndAmount) {
  struct Case {
    const char* status;
    std::int64_t total;
    HistoryRow::Chip chip;
  } cases[] = {
      {"paid", 0, {"No charge", HistoryRow::Tone::neutral}},
      {"PAID", 0, {"No charge", HistoryRow::Tone::neutral}},
      {"void", 0, {"No charge", HistoryRow::Tone::neutral}},
      {"open", 0, {"Open", HistoryRow::Tone::warning}},
      {"paid", 1, {"Paid", HistoryRow::Tone::success}},
      {"uncollectible", 5, {"Unpaid", HistoryRow::Tone::error}},
      {"void", 5, {"Void", HistoryRow::Tone::neutral}},
      {"refunded", 5, {"Draft", HistoryRow::Tone::neutral}},
  };
  for (const auto& c : cases) {
    HistoryRow r;
    r.status = c.status;
    r.totalCents = c.total;
    EXPECT_EQ(r.chip(), c.chip) << c.status << " " << c.total;
  }
}

TEST(BillingHistory, BuildsRowsFromInvoicesAndTopUps) {
  EXPECT_TRUE(BillingHistory::accountInvoices({}).empty());
  EXPECT_TRUE(BillingHistory::topUps({}, "Visa").empty());

  auto acct = invoice("in_1", kMar1, 1200, "paid");
  acct.number = "INV-1";
  acct.summary = "Usage";
  acct.hostedInvoiceUrl = "https://h";
  auto rows = BillingHistory::accountInvoices({acct, invoice("in_2", std::nullopt, 3, "open")});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].details, "March 2025 \u00b7 INV-1 \u00b7 Usage");
  EXPECT_EQ(rows[0].url, "https://h");
  EXPECT_EQ(rows[0].amountCents, 1200);
  // With no month, number or summary there is nothing to join, so no stray separator may be left
  // behind.
  EXPECT_EQ(rows[1].details, "");
  EXPECT_FALSE(rows[1].at);

  WorkspaceInvoice w;
  w.id = "wi";
  w.number = "INV-9";
  w.periodStart = kMar1;
  // The whole invoice and the workspace's part differ on purpose. The row's amount is the part,
  // 12000, while 1234567 goes to totalCents and into the text as $12,345.67.
  w.totalCents = 1234567;
  w.partCents = 12000;
  w.status = "paid";
  w.hostedInvoiceUrl = "https://h";
  w.pdfUrl = "https://p";
  auto ws = BillingHistory::workspaceInvoices({w}, "Render");
  ASSERT_EQ(ws.size(), 1u);
  EXPECT_EQ(ws[0].details, "March 2025 \u00b7 INV-9 \u00b7 Render\u2019s part of $12,345.67");
  // Without a payment time the row is dated by the start of its period; once paidAt is set below,
  // that date takes over.
  EXPECT_EQ(ws[0].at, HistoryRow::Date{std::chrono::seconds{kMar1}});
  EXPECT_EQ(ws[0].amountCents, 12000);
  EXPECT_EQ(ws[0].totalCents, 1234567);
  // When both links are present, the PDF is preferred to the hosted page.
  EXPECT_EQ(ws[0].url, "https://p");
  w.paidAt = kMar1 + kDay;
  EXPECT_EQ(BillingHistory::workspaceInvoices({w}, "Render")[0].at,
            HistoryRow::Date{std::chrono::seconds{kMar1 + kDay}});

  // "auto" is matched exactly, so "Auto" counts as added by hand. The 5950 charged appears in the
  // text as $59.50, while the row's amount stays at the 5000 of credit bought.
  auto ups = BillingHistory::topUps(
      {{"t1", 5000, 5950, "auto", std::nullopt}, {"t2", 100, 119, "Auto", std::nullopt}},
      "Visa \u2022\u2022\u2022\u2022 4242");
  ASSERT_EQ(ups.size(), 2u);
  EXPECT_EQ(ups[0].details, "Auto-recharge \u00b7 Visa \u2022\u2022\u2022\u2022 4242 \u00b7 $59.50 with tax");
  EXPECT_EQ(ups[1].details.substr(0, 13), "Added by hand");
  EXPECT_EQ(ups[0].kind, HistoryRow::Kind::topUp);
  EXPECT_EQ(ups[0].status, "paid");
  EXPECT_EQ(ups[0].amountCents, 5000);
  EXPECT_FALSE(ups[0].url);
}

// The sort has to be stable: "topup" and "invoice" share the time 5 and keep their input order,
// and so do the two undated rows at the end.
TEST(BillingHistory, SortsNewestFirstWithUndatedLast) {
  auto row = [](std::string id, std::optional<std::int64_t> at) {
    HistoryRow r;
    r.id = std::move(id);
    if (at) r.at = HistoryRow::Date{std::chrono::seconds{*at}};
    return r;
  };
  auto sorted = BillingHistory::newestFirst({row("none1", std::nullopt), row("old", 1), row("topup", 5),
                                             row("invoice", 5), row("none2", std::nullopt)});
  std::vector<std::string> order;
  for (auto& r : sorted) order.push_back(r.id);
  EXPECT_EQ(order, (std::vector<std::string>{"topup", "invoice", "old", "none1", "none2"}));
}

TEST(BillingHistory, WritesDays) {
  EXPECT_EQ(BillingHistory::day(std::nullopt), "\u2014");
  // The last second of 7 March in UTC, six days and 86399 seconds after the 1st. It must not round
  // up to the 8th, and the day has no leading zero.
  EXPECT_EQ(BillingHistory::day(HistoryRow::Date{std::chrono::seconds{kMar1 + 6 * kDay + 86399}}),
            "7 Mar 2025");
}

}  // namespace
}  // namespace quarro::app
