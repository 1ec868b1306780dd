// spend and the estimate notes against the fake orchestrator, and their sentences.
#include <gtest/gtest.h>

#include "commands/SpendCommands.hpp"
#include "tests/ToolHarness.hpp"

namespace quarro::cli {
namespace {

using namespace testing::names;

// Calls the wording functions directly with plain values, so no fake service or tool process takes
// part and a failure here points at the text or the rounding alone.
TEST(SpendWording, AmountsDurationsAndBudgets) {
  // Amounts are whole cents and the sign goes before the dollar mark, so -150 becomes -$1.50 and
  // not $-1.50.
  EXPECT_EQ(dollars(123456), "$1234.56");
  EXPECT_EQ(dollars(5), "$0.05");
  EXPECT_EQ(dollars(100000), "$1000.00");
  EXPECT_EQ(dollars(-5), "-$0.05");
  EXPECT_EQ(dollars(-150), "-$1.50");
  // The smallest 64-bit value has no positive counterpart, so a plain negation would overflow. The
  // expected text is its true magnitude, 9223372036854775808 cents, split before the last two
  // digits.
  EXPECT_EQ(dollars(INT64_MIN), "-$92233720368547758.08");
  // The rows sit on either side of each change of unit. 89 stays in minutes; 90 is 1.5 hours and
  // rounds up to 2; 2879 is just under 48 hours and rounds to 48; 2880 is 48 times 60 and switches
  // to days. There is no singular form, hence "1 minutes".
  struct D {
    std::int64_t m;
    const char* text;
  } durations[] = {{0, "0 minutes"}, {1, "1 minutes"},   {89, "89 minutes"},
                   {90, "2 hours"},  {2879, "48 hours"}, {2880, "2 days"}};
  for (const auto& d : durations) EXPECT_EQ(roughDuration(d.m), d.text);

  // Each row picks another branch of the sentence. No cap means no budget; capFixed turns the
  // budget into credit that really stops things, and spending equal to the cap already counts as
  // spent. Without capFixed the sentence has to say that nothing stops, and a missing runway reads
  // as nothing running.
  struct B {
    SpendView v;
    const char* line;
  } budgets[] = {
      {{}, "No budget set. `quarro` will not stop anything, and nothing else will either."},
      {{.periodToDateCents = 100, .capCents = 500, .capFixed = true},
       "$1.00 of $5.00 credit used. The workspace and every machine stop when it runs out."},
      {{.periodToDateCents = 500, .capCents = 500, .capFixed = true},
       "Your $5.00 credit is spent. The workspace and every machine are stopped until a payment method is "
       "added."},
      {{.periodToDateCents = 100, .capCents = 500}, "$1.00 of your $5.00 budget. Nothing is running."},
      {{.periodToDateCents = 100, .capCents = 500, .runwayMinutes = 90},
       "$1.00 of your $5.00 budget — about 2 hours left at this rate. Nothing stops when you reach it."},
      {{.periodToDateCents = 600, .capCents = 500},
       "Past your $5.00 budget. Nothing stops — the budget tells you where you are."},
  };
  for (const auto& b : budgets) EXPECT_EQ(budgetLine(b.v), b.line);

  // With the totals, cap and runway left unset, the estimate is two lines long. 1024 GB is shown
  // as 1 TB.
  EstimateView e{.sizeId = "48x64", .storageGb = 1024, .hourlyCents = 150, .dailyCents = 3600};
  EXPECT_EQ(renderEstimate(e),
            "48x64 with a 1 TB disk: $1.50 an hour, $36.00 a day.\n"
            "Billed by the minute, with no minimum: delete it after two minutes and it costs two minutes.");
  // Machines already running add the line about the new total: 50 + 150 is 200 cents an hour, and
  // 200 times 24 is 4800 a day. The cap and runway add the last line, where 3000 minutes is a
  // little over two days and is rounded to 2.
  e.currentHourlyCents = 50;
  e.totalHourlyCents = 200;
  e.totalDailyCents = 4800;
  e.capCents = 10000;
  e.runwayMinutes = 3000;
  EXPECT_EQ(renderEstimate(e),
            "48x64 with a 1 TB disk: $1.50 an hour, $36.00 a day.\n"
            "Billed by the minute, with no minimum: delete it after two minutes and it costs two minutes.\n"
            "That makes everything you run $2.00 an hour, $48.00 a day.\n"
            "About 2 days of your $100.00 budget left at that rate. Nothing stops when you reach it.");
  // For fixed credit, a used-up amount means the new machine is refused, so this sentence differs
  // from the one budgetLine gives for the same state.
  EXPECT_EQ(estimateBudgetLine({.periodToDateCents = 100, .capCents = 100, .capFixed = true}),
            "Your $1.00 credit is spent. This machine will not start.");
  // A runway of 0 is not the same as no runway: it puts the estimate past the budget even though
  // no spending is given here.
  EXPECT_EQ(estimateBudgetLine({.capCents = 100, .runwayMinutes = 0}),
            "Past your $1.00 budget. Nothing stops — the budget tells you where you are.");
}

// A signed-in account with one organization and one workspace in it. The same org object goes into
// the workspace and the organization list, so a lookup from "lab" to its organization ends at an
// id that the list also holds.
struct SpendEnv : ToolEnv {
  SpendEnv() {
    signIn();
    json org = {{"id", "o1"}, {"name", "Acme"}, {"role", "owner"}};
    workspaces({{{"id", "w1"}, {"name", "lab"}, {"slug", "lab"}, {"status", "running"}, {"org", org}}});
    fake().route("GET", "/v1/orgs", jsonReply({{"orgs", {org}}, {"default_org_id", "o1"}}));
  }
};

// Runs the whole command and checks the table on standard output apart from the sentences on
// standard error, which lets a script read the table alone.
TEST(Spend, TableTotalsPayerAndWorkspaceBudget) {
  SpendEnv env;
  // The units leave fields out on purpose. An empty name becomes "your workspace", missing costs
  // print as $0.00, and the unknown status "odd" with running false is shown as paused. The totals
  // agree with the rows: 10 + 250 is 260 an hour, and 260 times 24 is 6240 a day.
  json view = {{"hourly_cents", 260},
               {"daily_cents", 6240},
               {"period_to_date_cents", 1000},
               {"period_open_cents", 250},
               {"units",
                {{{"name", ""},
                  {"size_id", "base"},
                  {"status", "running"},
                  {"compute_hourly_cents", 10},
                  {"storage_hourly_cents", 0},
                  {"hourly_cents", 10}},
                 {{"name", "train"}, {"size_id", "48x64"}, {"status", "no_capacity"}, {"hourly_cents", 0}},
                 {{"name", "old"},
                  {"size_id", "8x16"},
                  {"status", "odd"},
                  {"running", false},
                  {"hourly_cents", 250},
                  {"storage_hourly_cents", 250}},
                 {{"name", "boot"}, {"size_id", "8x16"}, {"status", "provisioning"}}}}};
  env.fake().route("GET", "/v1/spend", jsonReply(view));
  // Payer and budget come from the workspace's billing route, not from the spend answer, so the
  // two lines about them depend on this second request.
  env.fake().route(
      "GET", "/v1/workspaces/w1/billing",
      jsonReply({{"payer", {{"label", "Acme"}}}, {"budget", {{"cap_cents", 5000}, {"spent_cents", 1000}}}}));
  auto r = env.run({"spend"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "WHAT            SIZE   STATE        COMPUTE  DISK   PER HOUR\n"
            "your workspace  base   running      $0.10    $0.00  $0.10\n"
            "train           48x64  no capacity  $0.00    $0.00  $0.00\n"
            "old             8x16   paused       $0.00    $2.50  $2.50\n"
            "boot            8x16   starting     $0.00    $0.00  $0.00\n");
  EXPECT_EQ(r.err,
            "\n$2.60 an hour, $62.40 a day if none of it stops.\n"
            "This period: $10.00 so far ($2.50 of it not billed yet).\n"
            "Billed to Acme.\n"
            "Budget for lab: $10.00 of $50.00. Nothing stops when you reach it.\n"
            "Your ~/shared filesystem and outbound traffic are billed on what you use and are not in this "
            "figure.\n");
  EXPECT_EQ(env.requests("GET", "/v1/spend").back().query, "");  // the service's default organization
}

// One environment serves all the cases, with the spend route replaced between them.
TEST(Spend, NothingRunningRefusalsAndUsage) {
  SpendEnv env;
  env.fake().route("GET", "/v1/spend", jsonReply({{"units", json::array()}}));
  auto r = env.run({"spend", "lab"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Nothing running and nothing kept. You are spending nothing.\n");
  EXPECT_EQ(env.requests("GET", "/v1/spend").back().query, "org=o1");  // the named workspace's organization
  // A 403 is turned into advice about another command, and the service's own "owners only" text is
  // not shown.
  env.fake().route("GET", "/v1/spend", jsonReply({{"error", "owners only"}}, 403));
  EXPECT_EQ(env.run({"spend"}).err,
            "quarro: only an owner of this organization sees what it spends — `quarro invoices <workspace>` "
            "shows a "
            "workspace's own lines\n");
  // An unknown option and a second workspace name both end in the same usage line.
  EXPECT_EQ(env.run({"spend", "-x"}).err, "quarro: usage: quarro spend [ws] [--org <name>]\n");
  EXPECT_EQ(env.run({"spend", "a", "b"}).err, "quarro: usage: quarro spend [ws] [--org <name>]\n");
}

}  // namespace
}  // namespace quarro::cli
