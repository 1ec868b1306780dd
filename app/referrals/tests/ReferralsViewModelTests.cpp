// The referral overview as read from JSON, the wording of its rows, and the page's model against the fake
// orchestrator in virtual time.
#include <gtest/gtest.h>

#include "quarro/platform/dispatch/VirtualClock.hpp"
#include "quarro/platform/ui/Clipboard.hpp"
#include "quarro/testing/FakeReferrals.hpp"

#include "account/tests/AccountTestSupport.hpp"
#include "models/JsonCodec.hpp"
#include "referrals/ReferralsViewModel.hpp"

namespace quarro::app {
namespace {

using namespace std::chrono_literals;
using Presentation = ReferralRow::Presentation;

json::Decoded<ReferralsOverview> read(const std::string& body) {
  return json::decode<ReferralsOverview>(body);
}

// A body that does not decode fails the test here, but a default row is still returned so the
// caller's remaining checks can run without reading an empty result.
ReferralRow row(const std::string& body) {
  auto r = json::decode<ReferralRow>(body);
  EXPECT_TRUE(r) << body;
  return r.value_or(ReferralRow{});
}

TEST(ReferralsOverview, AbsentKeysTakeTheirDefaults) {
  auto o = read("{}");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->code, "");
  EXPECT_EQ(o->link, "");
  EXPECT_EQ(o->creditBalanceCents, 0);
  EXPECT_EQ(o->pendingCents, 0);
  // In order, these include the 10 percent rate, the 90-day window and the 5000 cents that the row
  // texts show as $50.
  EXPECT_EQ(o->terms, (ReferralTerms{10, 90, 5000, 5, 0}));
  EXPECT_TRUE(o->referrals.empty());

  // An explicit null counts as an absent key, at the top level as well as for the nested terms and
  // the list, so the two overviews must be equal as a whole.
  auto nulls = read(R"({"code":null,"terms":null,"referrals":null,"pending_cents":null})");
  ASSERT_TRUE(nulls);
  EXPECT_EQ(*nulls, *o);

  // Defaults are filled in key by key: giving a rate of 15 leaves the other four terms as they
  // were.
  auto partial = read(R"({"terms":{"rate_percent":15}})");
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->terms, (ReferralTerms{15, 90, 5000, 5, 0}));
}

TEST(ReferralsOverview, AKeyOfTheWrongTypeFailsTheWholeReply) {
  // Each body has one wrong type, at the top, inside the terms or inside a row. A bad row is not
  // dropped from the list; it fails the whole reply. Times are numbers, so a date written as text
  // is refused as well.
  const char* bodies[] = {
      "[]",
      R"({"link":5})",
      R"({"credit_balance_cents":"100"})",
      R"({"terms":{"window_days":"90"}})",
      R"({"referrals":{}})",
      R"({"referrals":[{"created_at":"2024-01-01T00:00:00Z"}]})",
      R"({"referrals":[{"state":1}]})",
  };
  for (const char* body : bodies) EXPECT_FALSE(read(body)) << body;
}

TEST(ReferralsOverview, ARowWithoutKeysGetsItsDefaultsAndAFreshId) {
  auto a = row(R"({"state":"tranche_1"})");
  auto b = row(R"({"state":"tranche_1","created_at":null})");
  // 36 is the length of a UUID written with its hyphens. The two ids must differ so that rows sent
  // without one can still be told apart.
  EXPECT_EQ(a.id.size(), 36u);
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(a.maskedEmail, "•••");
  EXPECT_EQ(a.earnedCents, 0);
  EXPECT_FALSE(a.createdAt);
  EXPECT_FALSE(b.createdAt);
  // A missing end of the window is shown as a dash, and no cleared spend as "$0".
  EXPECT_EQ(a.sublabel(5000), "$0 of boost spend · earning until —");
  EXPECT_EQ(a.amountTitle(), "$0.00");
  EXPECT_EQ(row("{}").state, "pending");
  EXPECT_EQ(row(R"({"id":"r1"})").id, "r1");
}

TEST(ReferralsOverview, StatesArePresentedExactly) {
  struct Case {
    const char* state;
    Presentation presentation;
  };
  // States are matched exactly, including case: "Settled", an empty state and an unknown one all
  // fall back to waiting. A state added on the server therefore shows no amount until it is
  // handled here.
  const Case cases[] = {
      {"settled", Presentation::credited},   {"clawed_back", Presentation::credited},
      {"qualified", Presentation::clearing}, {"review", Presentation::clearing},
      {"tranche_1", Presentation::earning},  {"pending", Presentation::waiting},
      {"expired", Presentation::waiting},    {"", Presentation::waiting},
      {"Settled", Presentation::waiting},    {"something_new", Presentation::waiting},
  };
  for (const auto& c : cases) {
    ReferralRow r;
    r.state = c.state;
    // The amount is not zero, so when a waiting row has no title the state alone is the reason.
    r.earnedCents = 1234;
    EXPECT_EQ(r.presentation(), c.presentation) << c.state;
    EXPECT_EQ(r.amountTitle().has_value(), c.presentation != Presentation::waiting) << c.state;
  }
}

TEST(ReferralsOverview, Sublabels) {
  const std::int64_t nov14 = 1699920000;  // 2023-11-14T00:00:00Z
  const std::int64_t mar1 = 1709251200;   // 2024-03-01T00:00:00Z
  struct Case {
    std::string body;
    const char* sublabel;
  };
  // Missing dates become dashes. An expired row shows its sign-up day and ignores its 9999 cents,
  // and an unknown state is worded like a pending one, where -5 cents counts as no boost. The
  // window that ends an hour after midnight UTC still reads 14 Nov.
  const Case cases[] = {
      {R"({"state":"settled","cleared_cents":5050})", "$50.50 of boost spend · window closed"},
      {R"({"state":"clawed_back","cleared_cents":100})", "$1 of boost spend · window closed"},
      {R"({"state":"qualified","cleared_cents":5000,"qualified_at":)" + std::to_string(nov14) +
           R"(,"credit_at":)" + std::to_string(mar1) + "}",
       "$50 reached 14 Nov · credit arrives 1 Mar"},
      {R"({"state":"review","cleared_cents":5000})", "$50 reached — · credit arrives —"},
      {R"({"state":"tranche_1","cleared_cents":2550,"window_ends_at":)" + std::to_string(nov14 + 3600) + "}",
       "$25.50 of boost spend · earning until 14 Nov"},
      {R"({"state":"expired","cleared_cents":9999,"created_at":)" + std::to_string(mar1) + "}",
       "Signed up 1 Mar · window closed"},
      {R"({"state":"pending"})", "Signed up — · no boost yet"},
      {R"({"state":"pending","cleared_cents":1200})",
       "$12 of boost spend · waiting on $50 of your own boost"},
      {R"({"state":"odd","cleared_cents":-5})", "Signed up — · no boost yet"},
  };
  for (const auto& c : cases) EXPECT_EQ(row(c.body).sublabel(5000), c.sublabel) << c.body;
  // With 5050 passed in place of 5000 the text says $50.50, so the threshold comes from the
  // argument. A single cleared cent is enough to leave the "no boost yet" wording.
  EXPECT_EQ(row(R"({"cleared_cents":1})").sublabel(5050),
            "$0.01 of boost spend · waiting on $50.50 of your own boost");
}

TEST(ReferralsOverview, MoneyAndDays) {
  struct Case {
    std::int64_t cents;
    const char* shortText;
    const char* full;
  };
  // The short form drops the cents only for whole dollars: 5000 gives "$50" but 5050 keeps
  // "$50.50". The sign goes before the dollar mark and cannot be taken from the dollar part,
  // because -50 / 100 is 0 in integer division and "-$0.50" would lose its minus.
  const Case cases[] = {
      {0, "$0", "$0.00"},         {99, "$0.99", "$0.99"},   {100, "$1", "$1.00"},
      {5050, "$50.50", "$50.50"}, {5, "$0.05", "$0.05"},    {123456, "$1234.56", "$1234.56"},
      {-50, "-$0.50", "-$0.50"},  {-1, "-$0.01", "-$0.01"}, {-150, "-$1.50", "-$1.50"},
      {-5000, "-$50", "-$50.00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReferralFormat::moneyShort(c.cents), c.shortText) << c.cents;
    EXPECT_EQ(ReferralFormat::money(c.cents), c.full) << c.cents;
  }
  ::setenv("TZ", "America/Los_Angeles", 1);
  ::tzset();
  // Los Angeles is behind UTC, where second 0 is still 31 December. Expecting 1 Jan shows that
  // days are counted in UTC whatever the local zone. The next two values are the last second of 29
  // February and the one after it.
  EXPECT_EQ(ReferralFormat::dayMonth(0), "1 Jan");
  EXPECT_EQ(ReferralFormat::dayMonth(1709251199), "29 Feb");
  EXPECT_EQ(ReferralFormat::dayMonth(1709251200), "1 Mar");
  ::unsetenv("TZ");
  ::tzset();
}

// The model on the account harness's main executor, with a virtual clock for the copy confirmation.
struct ReferralsHarness : account_testing::AccountHarness {
  // Members are built in the order they are declared, and the model takes references to the
  // executor and the clock, so it must stay last. That also destroys it first, while both still
  // exist.
  ReferralsHarness()
      : referrals(us),
        clock([this] { main.poll(); }),
        model({.main = main, .clock = clock, .clients = services().clients}) {}
  testing::FakeReferrals referrals;
  platform::dispatch::VirtualClock clock;
  ReferralsViewModel model;
};

const char* kOverview = R"({"code":"ADA","link":"https://quarro.test/r/ADA","credit_balance_cents":1250,
  "referrals":[{"id":"r1","state":"tranche_1","earned_cents":255}]})";

TEST(ReferralsViewModel, LoadOutcomes) {
  using State = ReferralsViewModel::State;
  struct Case {
    int status;  // 0: the overview
    std::string body;
    State expected;
  };
  // Only 401 and 501 have a failure of their own; 404 shares the general sentence with 500. The
  // 200 case goes through the same call to send a reply that arrives but does not decode, which
  // ends in the general failure too.
  const Case cases[] = {
      {501, "", State::failed(ReferralsViewModel::NotConfigured{})},
      {500, "", State::failed(ReferralsViewModel::Failed{"Couldn't load referrals."})},
      {404, "", State::failed(ReferralsViewModel::Failed{"Couldn't load referrals."})},
      {401, "", State::failed(ReferralsViewModel::SessionExpired{"Session expired — please sign in again."})},
      {200, R"({"referrals":[{"created_at":"yesterday"}]})",
       State::failed(ReferralsViewModel::Failed{"Couldn't load referrals."})},
  };
  for (const auto& c : cases) {
    ReferralsHarness h;
    h.referrals.refuse(c.status, c.body);
    h.run(h.model.load(h.session));
    EXPECT_EQ(*h.model.state, c.expected) << c.status;
    // Exactly one request shows that a failed load does not try again by itself.
    EXPECT_EQ(account_testing::AccountHarness::calls(h.us), (std::vector<std::string>{"GET /v1/referrals"}));
  }
}

TEST(ReferralsViewModel, NoTokenIsAnExpiredSessionAndSendsNothing) {
  ReferralsHarness h;
  h.session->token.reset();
  h.run(h.model.load(h.session));
  EXPECT_EQ(*h.model.state, ReferralsViewModel::State::failed(ReferralsViewModel::SessionExpired{
                                "Session expired — please sign in again."}));
  // The missing token is noticed before anything is sent, yet the user sees the same message as
  // after a 401.
  EXPECT_TRUE(h.us.requests().empty());
}

TEST(ReferralsViewModel, AReloadKeepsTheLoadedOverviewAndARetryShowsLoading) {
  ReferralsHarness h;
  h.referrals.setOverview(kOverview);
  h.run(h.model.load(h.session));
  ASSERT_TRUE(h.model.state->isLoaded());
  EXPECT_EQ(h.model.state->value()->link, "https://quarro.test/r/ADA");

  // The answers wait, so the test sees the state while a load is under way.
  h.referrals.delay(300ms);
  // The load has already run up to its wait for the reply when this returns; the loading check
  // after the retry below depends on that.
  auto reload = h.start(h.model.load(h.session));
  EXPECT_TRUE(h.model.state->isLoaded());
  // The reload is brought to its end first, so that its late answer cannot mix with the requests
  // that follow.
  h.drive([&] { return reload.isFinished(); });

  // The failure replaces the loaded overview, which is why the retry has nothing to keep and shows
  // loading. The refusal is used up by then, so the retry gets the overview set at the start.
  h.referrals.refuse(500);
  h.run(h.model.load(h.session));
  EXPECT_TRUE(h.model.state->isFailed());
  auto retry = h.start(h.model.load(h.session));
  EXPECT_TRUE(h.model.state->isLoading());
  h.drive([&] { return retry.isFinished(); });
  EXPECT_TRUE(h.model.state->isLoaded());
}

TEST(ReferralsViewModel, CopyWritesTheLinkWithItsSchemeAndClearsTheFlagTwoSecondsAfterEachCopy) {
  ReferralsHarness h;
  platform::ui::MemoryClipboard clipboard;
  h.model.copyLink("http://quarro.test/r/ADA", clipboard);
  // Polling starts the reset's wait at the current virtual time. Left until after the advance, its
  // two seconds would be counted from a later moment.
  h.main.poll();
  EXPECT_EQ(clipboard.text(), "http://quarro.test/r/ADA");
  EXPECT_TRUE(*h.model.copied);
  h.clock.advance(1s);
  h.model.copyLink("http://quarro.test/r/ADA", clipboard);
  h.main.poll();
  EXPECT_EQ(clipboard.writes.size(), 2u);
  EXPECT_TRUE(*h.model.copied);
  // The first copy was at 0 s and the second at 1 s, so this is 1.999 s. The next millisecond ends
  // the first wait and clears the flag, although the second copy is only a second old.
  h.clock.advance(999ms);
  EXPECT_TRUE(*h.model.copied);
  h.clock.advance(1ms);
  EXPECT_FALSE(*h.model.copied);  // the first copy's reset
  // Set by hand at 2 s, so that the second reset, due at 3 s, has something to clear and can be
  // seen to run.
  h.model.copied = true;
  h.clock.advance(1s);
  EXPECT_FALSE(*h.model.copied);  // the second copy's reset
}

TEST(ReferralsViewModel, AResetAfterTheModelIsGoneTouchesNothing) {
  ReferralsHarness h;
  platform::ui::MemoryClipboard clipboard;
  {
    ReferralsViewModel shortLived({.main = h.main, .clock = h.clock, .clients = h.services().clients});
    shortLived.copyLink("https://quarro.test/r/ADA", clipboard);
    // The reset must already be waiting when the scope ends; otherwise the test would not cover a
    // wait that is cut off by the model's destruction.
    h.main.poll();
  }
  // Three seconds is past the reset's due time, so one that had survived the model would now write
  // through a dangling pointer. The clipboard count shows only that nothing more was copied.
  h.clock.advance(3s);
  h.main.poll();
  EXPECT_EQ(clipboard.writes.size(), 1u);
}

}  // namespace
}  // namespace quarro::app
