// The referrals page against the fake orchestrator: what each state shows, the copy button, Retry and
// Sign in; and pictures of every state in light and dark under build/.../showcase.
#include <gtest/gtest.h>

#include <filesystem>

#include "quarro/platform/dispatch/VirtualClock.hpp"
#include "quarro/testing/FakeReferrals.hpp"

#include "account/tests/AccountTestSupport.hpp"
#include "design/Palette.hpp"
#include "design/tests/DesignTestSupport.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"
#include "referrals/ReferralsScreen.hpp"

namespace quarro::app {
namespace {

using namespace platform::ui;
using namespace std::chrono_literals;

// One row for each pill word: r1 Earning, r2 Credited, r3 Clearing, r4 Waiting, r5 Closed. The
// terms carry only the year's count, so the 10%, the 90 days, the $50 and the 5 in "2 of 5 this
// year" come from the decoder's defaults.
const std::string kLoaded = R"({"code":"ADA","link":"https://quarro.test/r/ADA","credit_balance_cents":1250,
  "pending_cents":1,"terms":{"qualified_this_year":2},
  "referrals":[
    {"id":"r1","masked_email":"j•••@studio.test","state":"tranche_1","cleared_cents":2550,"earned_cents":255,
     "window_ends_at":1699920000},
    {"id":"r2","masked_email":"m•••@mail.test","state":"settled","cleared_cents":12000,"earned_cents":1200},
    {"id":"r3","masked_email":"k•••@corp.test","state":"qualified","cleared_cents":5000,"earned_cents":0,
     "qualified_at":1699920000,"credit_at":1709251200},
    {"id":"r4","masked_email":"p•••@home.test","state":"pending","cleared_cents":1200},
    {"id":"r5","masked_email":"e•••@old.test","state":"expired","created_at":1672531200}]})";

// The balance is 900 rather than zero, so when the page leaves out "$9.00" the reason is the empty
// list and not an empty balance.
const std::string kEmpty = R"({"link":"http://quarro.test/r/ADA","credit_balance_cents":900,"referrals":[]})";

struct ScreenHarness : account_testing::AccountHarness {
  // The tests advance the clock and then look at the result without polling, so the clock is given
  // a callback that runs the main executor for them.
  ScreenHarness() : referrals(us), clock([this] { main.poll(); }) {}

  // The page builder captures this harness, so the host must be destroyed before it. The tests get
  // that by declaring the harness first.
  std::unique_ptr<HeadlessHost> open(Appearance appearance = Appearance::light) {
    auto host = std::make_unique<HeadlessHost>(
        main, clock,
        [this] {
          return View(ReferralsScreen{session, services(), main}).modifier(paletteTheme());
        },
        Size{1280, 800}, appearance);
    settle(*host);
    return host;
  }
  // Runs the fakes' answers in until the page stops changing.
  void settle(HeadlessHost& host) {
    // Forty rounds of up to 10 ms give the replies about 0.4 s to arrive. The wait is on the real
    // clock; the loop does not advance the virtual one, so it uses up none of the "Copied" time.
    for (int i = 0; i < 40; ++i) {
      host.settle();
      main.runUntil(std::chrono::steady_clock::now() + 10ms);
    }
    // The last round ends by running the executor, so a reply that came in then still has to be
    // brought onto the page.
    host.settle();
  }

  quarro::testing::FakeReferrals referrals;
  platform::dispatch::VirtualClock clock;
};

bool shows(HeadlessHost& host, const std::string& text) {
  return host->find(Query::text(text)).has_value();
}

TEST(ReferralsScreen, EachStateShowsItsContent) {
  struct Case {
    const char* name;
    int status;  // 0: the overview below
    std::string body;
    std::vector<std::string> shown, hidden;
  };
  // The amounts can be traced to the reply: 1250 cents is "$12.50", a pending 1 is "$0.01 still to
  // come", r1's 255 is "$2.55" and r3's 0 is "$0.00". r4 has 1200 cleared against the default
  // 5000, hence "$12" waiting on "$50". The failures differ in their button too: Retry for a 500,
  // Sign in for a 401 and neither for a 501.
  const Case cases[] = {
      {"loaded",
       0,
       kLoaded,
       {"Referrals",
        "Invite someone, earn boost credit",
        "Your link",
        "https://quarro.test/r/ADA",
        "Copy link",
        "You earn 10% of what they spend on boost in their first 90 days. No minimum, no maximum.",
        "Credit balance",
        "$12.50",
        "$0.01 still to come",
        "2 of 5 this year",
        "j•••@studio.test",
        "$25.50 of boost spend · earning until 14 Nov",
        "$2.55",
        "Earning",
        "Credited",
        "Clearing",
        "$0.00",
        "Waiting",
        "Closed",
        "$12 of boost spend · waiting on $50 of your own boost",
        "We show a masked address — a referral never reveals the other person's identity to you."},
       {"No referrals yet"}},
      {"empty",
       0,
       kEmpty,
       {"Your link", "http://quarro.test/r/ADA", "No referrals yet",
        "Send your link to someone who needs a GPU. The moment they boost, you start earning."},
       {"Credit balance", "$9.00"}},
      {"error", 500, "", {"Couldn't load referrals.", "Retry"}, {"Your link", "Sign in"}},
      {"expired", 401, "", {"Session expired — please sign in again.", "Sign in"}, {"Retry"}},
      {"not-configured", 501, "", {"Referrals aren't set up yet."}, {"Retry", "Sign in"}},
  };
  // Each case gets its own harness, so a refusal or overview set for one cannot answer another.
  for (const auto& c : cases) {
    ScreenHarness h;
    if (c.status)
      h.referrals.refuse(c.status, c.body);
    else
      h.referrals.setOverview(c.body);
    auto host = h.open();
    for (const auto& text : c.shown) EXPECT_TRUE(shows(*host, text)) << c.name << ": " << text;
    for (const auto& text : c.hidden) EXPECT_FALSE(shows(*host, text)) << c.name << ": " << text;
  }
}

TEST(ReferralsScreen, ColoursOfAmountsAndPills) {
  ScreenHarness h;
  h.referrals.setOverview(kLoaded);
  auto host = h.open();
  auto& p = testing::pal();
  // The dash stands in the amount column of r4 and r5, whose states have no amount. r3 has earned
  // nothing yet but does have an amount, so its zero takes the normal content colour.
  EXPECT_EQ(testing::node(*host, Query::text("—")).color, testing::light(p.muted));
  EXPECT_EQ(testing::node(*host, Query::text("$0.00")).color, testing::light(p.content));
  struct Pill {
    const char* word;
    Color tone;
  };
  // Waiting and Closed share the subtle tone, so only the word tells them apart.
  for (auto pill : {Pill{"Credited", p.success}, Pill{"Clearing", p.warning}, Pill{"Earning", p.info},
                    Pill{"Waiting", p.subtle}, Pill{"Closed", p.subtle}})
    EXPECT_EQ(testing::node(*host, Query::text(pill.word)).color, testing::light(pill.tone)) << pill.word;
}

TEST(ReferralsScreen, RulesStandBetweenRowsOnly) {
  struct Case {
    std::string body;
    std::size_t rules;
  };
  // A list of n rows has n - 1 rules: none for a single row, four for the five rows of the loaded
  // reply.
  const Case cases[] = {
      {R"({"link":"https://quarro.test/r/ADA","referrals":[{"id":"r1","state":"pending"}]})", 0},
      {kLoaded, 4},
  };
  for (const auto& c : cases) {
    ScreenHarness h;
    h.referrals.setOverview(c.body);
    auto host = h.open();
    std::size_t rules = 0;
    // A rule has no text to search for, so it is recognised by its size: exactly 1 high and more
    // than 100 wide. A redesign that makes rules thicker would bring this count to zero.
    for (auto& s : (*host)->findAll(Query::role("shape")))
      if (s.frame.height == 1 && s.frame.width > 100) ++rules;
    EXPECT_EQ(rules, c.rules);
  }
}

TEST(ReferralsScreen, CopyPutsTheLinkOnTheClipboardAndSaysCopiedForTwoSeconds) {
  ScreenHarness h;
  h.referrals.setOverview(kLoaded);
  auto host = h.open();
  EXPECT_TRUE((*host)->click(Query::text("Copy link")));
  // The reset has to begin its wait before time moves, or the 1999 ms and 1 ms below would not add
  // up to its two seconds.
  host->settle();
  EXPECT_EQ(host->clipboard().text(), "https://quarro.test/r/ADA");
  EXPECT_TRUE(shows(*host, "Copied"));
  // One millisecond short of two seconds the notice must still stand; the next one ends it.
  host->advance(1999ms);
  EXPECT_TRUE(shows(*host, "Copied"));
  host->advance(1ms);
  EXPECT_TRUE(shows(*host, "Copy link"));
}

TEST(ReferralsScreen, RetryLoadsAgainAndSignInEndsTheSession) {
  ScreenHarness h;
  // A refusal answers one request. The first load therefore fails although the overview is already
  // set, and the load started by Retry receives that overview.
  h.referrals.refuse(500);
  h.referrals.setOverview(kEmpty);
  auto host = h.open();
  ASSERT_TRUE(shows(*host, "Retry"));
  (*host)->click(Query::text("Retry"));
  h.settle(*host);
  EXPECT_TRUE(shows(*host, "No referrals yet"));

  // A second harness keeps this session's record of sign-outs apart from the retry above.
  ScreenHarness expired;
  expired.referrals.refuse(401);
  auto other = expired.open();
  (*other)->click(Query::text("Sign in"));
  // One entry means one click signs out once. Nothing is settled in between, so the sign-out must
  // be recorded during the click itself.
  EXPECT_EQ(expired.session->signOuts, (std::vector<bool>{false}));
}

// Four states in two appearances give eight pictures, such as referrals-loaded-light.png. The test
// checks that each could be written, not how it looks.
TEST(ReferralsScreen, RendersEveryStateInLightAndDark) {
  auto folder = std::filesystem::path(QUARRO_BINARY_DIR) / "showcase";
  std::filesystem::create_directories(folder);
  struct Shot {
    const char* name;
    int status;
    std::string body;
  };
  const Shot shots[] = {
      {"loaded", 0, kLoaded}, {"empty", 0, kEmpty}, {"error", 500, ""}, {"not-configured", 501, ""}};
  for (const auto& shot : shots) {
    // The appearance is fixed when the host is made, so each picture needs a page of its own.
    for (auto [appearance, suffix] :
         {std::pair{Appearance::light, "light"}, std::pair{Appearance::dark, "dark"}}) {
      ScreenHarness h;
      if (shot.status)
        h.referrals.refuse(shot.status, shot.body);
      else
        h.referrals.setOverview(shot.body);
      auto host = h.open(appearance);
      auto path = folder / (std::string("referrals-") + shot.name + "-" + suffix + ".png");
      EXPECT_TRUE((*host)->writePng(path.string()));
    }
  }
}

}  // namespace
}  // namespace quarro::app
