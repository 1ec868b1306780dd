// Money, sizes, times and the credit text.
#include <gtest/gtest.h>

#include <cstdint>

#include "api/MachineCalls.hpp"
#include "commands/CreditCommands.hpp"
#include "commands/JobCommands.hpp"
#include "mcp/McpTools.hpp"

namespace quarro::cli {
namespace {

using namespace std::chrono_literals;

// Plain amounts are whole cents with two decimals. The fine form takes fractional cents for prices
// below a cent.
TEST(Money, PlainAndFineForms) {
  EXPECT_EQ(money(2150), "$21.50");
  EXPECT_EQ(money(5), "$0.05");
  EXPECT_EQ(money(0), "$0.00");
  // A refund or credit keeps its sign in front of the dollar sign.
  EXPECT_EQ(money(-150), "-$1.50");
  EXPECT_EQ(money(-5), "-$0.05");
  // INT64_MIN has no positive counterpart in 64 bits, so flipping its sign before splitting off
  // the cents would overflow. This case guards that edge.
  EXPECT_EQ(money(INT64_MIN), "-$92233720368547758.08");
  // The fine form keeps at least two decimals and at most four in these cases: 10 cents stays
  // $0.10, 1.25 cents gives $0.0125, and 1.234567 cents is cut to $0.0123.
  struct Case {
    double cents;
    std::string want;
  } fine[] = {{0.5, "$0.005"}, {10, "$0.10"}, {7, "$0.07"},         {1.25, "$0.0125"},
              {250, "$2.50"},  {0, "$0.00"},  {1.234567, "$0.0123"}};
  for (const auto& c : fine) EXPECT_EQ(moneyFine(c.cents), c.want) << c.cents;
}

TEST(Money, AssistantAmountsKeepTheirSignBelowOneDollar) {
  EXPECT_EQ(mcpDollars(123456), "$1234.56");
  // Integer division turns -50 / 100 into 0, which has no sign, so the minus has to come from the
  // amount itself and not from its dollar part.
  EXPECT_EQ(mcpDollars(-50), "-$0.50");
  EXPECT_EQ(mcpDollars(-150), "-$1.50");
}

TEST(Shorten, CutsOnACharacterBoundary) {
  EXPECT_EQ(shorten("make -j8\nmake test"), "make -j8 make test");
  // 46 ASCII bytes then a two-byte character straddling byte 47: the cut steps back before it.
  const std::string text = std::string(46, 'a') + "\xc3\xa9" + std::string(10, 'b');
  EXPECT_EQ(shorten(text), std::string(46, 'a') + "…");
  // Text of 48 bytes passes whole, while the 58 bytes above are cut and end in an ellipsis.
  EXPECT_EQ(shorten(std::string(48, 'x')), std::string(48, 'x'));
}

TEST(Money, HourlyRateUsesDollarsOnlyBelowTenCents) {
  CatalogSize cheap;
  cheap.hourlyUsd = 0.045;
  cheap.hourlyCents = 5;
  // The rounded 5 cents would overstate this price, so the dollar figure is shown while it is
  // below ten cents.
  EXPECT_EQ(hourlyRate(cheap), "$0.045");
  CatalogSize tenth;
  tenth.hourlyUsd = 0.1;
  tenth.hourlyCents = 10;
  EXPECT_EQ(hourlyRate(tenth), "$0.10");
}

TEST(Sizes, TerabytesOnlyForWholeMultiples) {
  EXPECT_EQ(diskSize(1024), "1 TB");
  // 1536 GB is one and a half times 1024, and it stays in GB so that no size is rounded.
  EXPECT_EQ(diskSize(1536), "1536 GB");
  // Zero also divides evenly by 1024, so it needs its own case to avoid "0 TB".
  EXPECT_EQ(diskSize(0), "0 GB");
  EXPECT_EQ(diskColumn(2048), "2 TB used");
  EXPECT_EQ(diskColumn(2049), "2049 GB used");
}

TEST(Times, NextTryRoundsUpToWholeMinutes) {
  // One instant is shared by the calls below, so the time the test takes to run cannot move a
  // result across a minute or day.
  auto now = std::chrono::system_clock::now();
  EXPECT_EQ(nextTryIn(std::nullopt, now), "");
  EXPECT_EQ(nextTryIn(now + 30s, now), " (next try in 1 min)");
  EXPECT_EQ(nextTryIn(now + 61s, now), " (next try in 2 min)");
  // A time already past still reads as one minute, not as zero or a negative wait.
  EXPECT_EQ(nextTryIn(now - 10min, now), " (next try in 1 min)");
  EXPECT_EQ(daysSince(std::nullopt, now), 0);
  EXPECT_EQ(daysSince(now + 48h, now), 0);
  // 49 hours is two days and one hour, and the part day is dropped.
  EXPECT_EQ(daysSince(now - 49h, now), 2);
}

TEST(Credit, ThousandsAndDollarForms) {
  EXPECT_EQ(thousands(999), "999");
  EXPECT_EQ(thousands(1234567), "1,234,567");
  EXPECT_EQ(usd(-123456), "-$1,234.56");
  EXPECT_EQ(usd(5), "$0.05");
  EXPECT_EQ(usd(-5), "-$0.05");
  EXPECT_EQ(usdRound(500000), "$5,000");
  EXPECT_EQ(usdRound(0), "$0");
  // Cents disappear only when they are zero: 500000 gives $5,000, but 2550 keeps its 50 cents.
  EXPECT_EQ(usdRound(2550), "$25.50");
  EXPECT_EQ(usdRound(-100), "-$1");
}

TEST(Credit, RenderedTextLinesUpItsLabels) {
  setenv("QUARRO_WEB", "https://web.example", 1);
  // The space in the id checks that the billing link escapes it as %20.
  OrgView org{"org 1", "Acme", "owner", false, {}, 0, 0};
  CreditView c;
  c.availableCents = 0;
  c.tier = {1, 1, 50000, 0, 0};
  c.addedCents = 2550;
  c.paidCents = 90000;
  c.next = CreditTier{2, 3, 500000, 50000, 14};
  auto now = std::chrono::system_clock::now();
  // Twenty days have passed and $900 was paid, yet the text says day 14 and $500 paid: progress is
  // capped at what the next tier asks for.
  c.firstPaidAt = now - 24h * 20;
  EXPECT_EQ(
      renderCredit(org, c, now),
      "Acme's credit\n\n"
      "  Credit          $0.00 available — out of credit: machines are paused and nothing new can start\n"
      "  Auto-recharge   off\n"
      "  Tier 1           $25.50 of $500 added in the last 30 days, 1 machine at once\n"
      "  Next: tier 2     $5,000 per 30 days and 3 machines at once, after $500 in payments and 14 days "
      "since "
      "the first ($500 paid, day 14)\n"
      "\nAt $0 machines pause and keep their disks. Add credit or change auto-recharge at "
      "https://web.example/o/org%201/billing\n");
  // With no days required, the text drops the waiting clause and the day count together.
  c.next->needDays = 0;
  c.autoRecharge = AutoRechargeRule{1000, 5000};
  c.availableCents = 123456;
  auto text = renderCredit(org, c, now);
  EXPECT_NE(text.find("  Credit          $1,234.56 available\n"), std::string::npos);
  EXPECT_NE(text.find("  Auto-recharge   below $10, add $50\n"), std::string::npos);
  EXPECT_NE(text.find("after $500 in payments ($500 paid)\n"), std::string::npos);
}

TEST(Credit, StoppedWorkspaceSentences) {
  setenv("QUARRO_WEB", "https://web.example", 1);
  EXPECT_EQ(
      workspaceStoppedError("lab", "subscription").text(),
      "lab is stopped: the subscription ended. It starts again by itself once billing is set up again at "
      "https://web.example/dashboard/billing");
  EXPECT_EQ(workspaceStoppedError("lab", "charge_failed").text(),
            "lab is stopped because the account cannot be charged, and it starts again by itself once that "
            "is fixed "
            "at https://web.example/dashboard/billing");
  // The member role leads to a sentence that points to an owner, since this reader is not one.
  OrgView member{"o1", "Acme", "member", false, {}, 0, 0};
  EXPECT_EQ(creditOutError(member).text(),
            "Acme is out of credit, so nothing new can start. An owner can add credit at "
            "https://web.example/o/o1/billing");
}

}  // namespace
}  // namespace quarro::cli
