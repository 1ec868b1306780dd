// The billing page's credit cards: the auto-recharge panel's content, the credit, tier and history cards
// and their small views, and pictures of them in light and dark under build/.../showcase.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "billing/BillingCells.hpp"
#include "credit/AutoRechargeStatus.hpp"
#include "credit/HistoryCard.hpp"
#include "credit/PrepaidCreditCard.hpp"
#include "credit/PrepaidTierCard.hpp"
#include "design/Palette.hpp"
#include "design/tests/DesignTestSupport.hpp"

namespace quarro::app {
namespace {

using namespace platform::ui;
using Action = AutoRechargeStatus::Action;
using Tone = HistoryRow::Tone;
using Reason = PrepaidCredit::RechargeStop::Reason;
using testing::light;
using testing::pal;

// Dereferences the parsed date unchecked, so it is only for literals that parse.
PrepaidCredit::Date at(const char* text) {
  return *PrepaidCredit::parseDate(text);
}

// Builds a credit with a stop and no rule. The 5 March and the $20 in the expected titles come
// from the date and the 2000 cents set here. The intent matters only for needsConfirmation.
PrepaidCredit stopped(Reason reason, std::optional<std::string> intent = {}) {
  PrepaidCredit c;
  c.rechargeStopped =
      PrepaidCredit::RechargeStop{reason, at("2024-03-05T10:00:00Z"), 2000, std::move(intent)};
  return c;
}

// Fixes which fact wins when a credit carries several: a rule beats a stop, a stop beats plain
// off, and a confirmation with no payment intent counts as plain off because there is no payment
// to confirm.
TEST(AutoRechargeStatus, EachRuleAndStop) {
  // Shared by the plain off case and the confirmation without an intent, which must read the same.
  const std::string off =
      "At $0, machines pause and keep their disks. Turn it on to keep the credit topped up.";
  PrepaidCredit on;
  // In cents, the threshold first and then the amount: "Below $5, we add $20".
  on.autoRecharge = PrepaidCredit::Rule{500, 2000};
  // Holds both a declined charge and a live rule. The panel must read as on, with no trace of the
  // decline.
  auto onAndStopped = stopped(Reason::declined);
  onAndStopped.autoRecharge = on.autoRecharge;
  struct Case {
    const char* name;
    PrepaidCredit credit;
    AutoRechargeStatus expected;
  };
  const Case cases[] = {
      {"on",
       on,
       {Tone::success, "ON", "Auto-recharge is on",
        "Below $5, we add $20 from Visa •••• 4242, plus tax. If the bank declines, it turns off and we email "
        "you.",
        Action::change()}},
      {"on and stopped",
       onAndStopped,
       {Tone::success, "ON", "Auto-recharge is on",
        "Below $5, we add $20 from Visa •••• 4242, plus tax. If the bank declines, it turns off and we email "
        "you.",
        Action::change()}},
      {"off", PrepaidCredit{}, {Tone::error, "OFF", "Auto-recharge is off", off, Action::turnOn()}},
      {"declined",
       stopped(Reason::declined),
       {Tone::error, "OFF", "Your bank declined $20 on 5 March",
        "Auto-recharge is off. Machines keep running until the credit reaches $0.", Action::changeCard()}},
      {"no card",
       stopped(Reason::noCard),
       {Tone::error, "OFF", "Auto-recharge found no card", "Add a card, then turn auto-recharge on again.",
        Action::addCard()}},
      {"confirm",
       stopped(Reason::needsConfirmation, "pi_42"),
       {Tone::warning, "OFF", "Your bank wants you to confirm $20",
        "The charge of 5 March is waiting. Auto-recharge is off until you confirm it.",
        Action::confirm("pi_42")}},
      {"confirm without intent",
       stopped(Reason::needsConfirmation),
       {Tone::error, "OFF", "Auto-recharge is off", off, Action::turnOn()}},
  };
  // Compares the whole status at once, action and payment intent included; the name tells which
  // case failed.
  for (const auto& c : cases)
    EXPECT_EQ(AutoRechargeStatus::of(c.credit, "Visa •••• 4242"), c.expected) << c.name;
}

// A card alone at the top of a window, as wide as `width`.
HeadlessHost host(std::function<View()> card, double width = 900, Appearance appearance = Appearance::light) {
  // The host keeps its own copy of the card function, but what that function captured by reference
  // stays with the test, so those locals must outlive the host. The Spacer takes up the rest of
  // the window, which leaves the card at its natural height.
  return HeadlessHost(
      [card, width] {
        return VStack(HAlign::leading, card().frame(width, std::nullopt), Spacer())
            .fill(Alignment::topLeading())
            .modifier(paletteTheme());
      },
      {1280, 800}, appearance);
}

bool shows(HeadlessHost& h, const std::string& text) {
  return h->find(Query::text(text)).has_value();
}

// Zero is on the error side and a single cent is not, so the cases stand on both sides of that
// edge. They also fix the minus sign before the dollar and the comma between thousands.
TEST(PrepaidCreditCard, BalanceColourAndNote) {
  struct Case {
    std::int64_t cents;
    const char* text;
    Color colour;
  };
  for (auto c : {Case{0, "$0.00", pal().error}, Case{-5, "-$0.05", pal().error},
                 Case{1, "$0.01", pal().content}, Case{123456, "$1,234.56", pal().content}}) {
    PrepaidCredit credit;
    credit.availableCents = c.cents;
    auto h = host([&] {
      return View(PrepaidCreditCard{credit, "  Studio ", "your card", [] {}, [](Action) {}});
    });
    h.settle();
    EXPECT_EQ(testing::node(h, Query::text(c.text)).color, light(c.colour)) << c.cents;
    // The name's own spaces survive: of the two after "Studio", one belongs to the name and one to
    // the sentence.
    EXPECT_TRUE(shows(h,
                      "  Studio  pays for everything from this credit. At $0, machines pause and keep their "
                      "disks. It never expires."));
    EXPECT_EQ(testing::node(h, Query::text("Add credit")).tooltip.value_or(""), "Add credit on the web");
  }
}

// Takes the panel through its five actions and checks that the title, the action passed and the
// callback used belong together. "Add credit" must reach the other callback.
TEST(PrepaidCreditCard, ThePanelButtonPassesItsAction) {
  PrepaidCredit on;
  on.autoRecharge = PrepaidCredit::Rule{500, 2000};
  struct Case {
    PrepaidCredit credit;
    const char* title;
    Action action;
  };
  const Case cases[] = {
      {on, "Change", Action::change()},
      {PrepaidCredit{}, "Turn on", Action::turnOn()},
      {stopped(Reason::declined), "Change card", Action::changeCard()},
      {stopped(Reason::noCard), "Add card", Action::addCard()},
      {stopped(Reason::needsConfirmation, "pi_7"), "Confirm payment", Action::confirm("pi_7")},
  };
  for (const auto& c : cases) {
    // Declared inside the loop so that each case starts with nothing passed and nothing opened.
    std::vector<Action> passed;
    int opened = 0;
    auto h = host([&] {
      return View(PrepaidCreditCard{c.credit, "Studio", "Visa •••• 4242", [&] { ++opened; },
                                    [&](Action a) { passed.push_back(a); }});
    });
    h.settle();
    EXPECT_TRUE(h->click(Query::text(c.title))) << c.title;
    // Comparing whole vectors also proves that the press called back exactly once.
    EXPECT_EQ(passed, std::vector<Action>{c.action}) << c.title;
    EXPECT_EQ(testing::node(h, Query::text(c.title)).tooltip.value_or(""), "Open Billing on the web");
    EXPECT_TRUE(h->click(Query::text("Add credit")));
    EXPECT_EQ(opened, 1);
  }
}

// A huge amount in a narrow card strains both lines: 123456789 cents make the title long, and 420
// points leave it little room beside the button. The title has to be cut to one line while the
// text below wraps.
TEST(PrepaidCreditCard, ALongTitleStaysOnOneLineAndALongTextWraps) {
  auto credit = stopped(Reason::declined);
  credit.rechargeStopped->creditCents = 123456789;
  auto h = host(
      [&] {
        return View(PrepaidCreditCard{credit, "Studio", "your card", [] {}, [](Action) {}});
      },
      420);
  h.settle();
  auto title = testing::node(h, Query::text("Your bank declined $1,234,567.89 on 5 March"));
  auto text = testing::node(
      h, Query::text("Auto-recharge is off. Machines keep running until the credit reaches $0."));
  // A height of 20 points separates one line from two here, so the title must stay under it and
  // the text must go over it.
  EXPECT_LT(title.frame.height, 20);
  EXPECT_GT(text.frame.height, 20);
}

TEST(CreditViews, ChipColoursAndCellLines) {
  struct Case {
    Tone tone;
    Color text, background;
  };
  for (auto c :
       {Case{Tone::success, pal().success, pal().runningBg},
        Case{Tone::warning, pal().warning, pal().pausedBg}, Case{Tone::error, pal().error, pal().deletingBg},
        Case{Tone::neutral, pal().muted, pal().base300}}) {
    // The fixed size lets the chip shrink to its word, so its background ends just around the
    // text.
    auto h = host([&] { return View(StatusChip{"Chip", c.tone}).fixedSize(); });
    h.settle();
    auto chip = testing::node(h, Query::text("Chip"));
    EXPECT_EQ(chip.color, light(c.text));
    testing::Pixels pixels(h);
    // Three points left of the text is the chip's padding, where the pixel shows the background
    // and no part of a letter.
    EXPECT_EQ(pixels.at(chip.frame.x - 3, chip.frame.y + chip.frame.height / 2),
              testing::hex(light(c.background)));
  }
  // One cell has a third line and the other has none, so both shapes of a cell are drawn side by
  // side.
  auto h = host([] {
    return View(HStack(12, VAlign::top, BillingCell{"Spend", "$12.00", std::nullopt}.body(),
                       BillingCell{"Cap", "$500.00", std::string("resets monthly")}.body())
                    .frame(std::nullopt, 100));
  });
  h.settle();
  for (auto* text : {"Spend", "$12.00", "Cap", "$500.00", "resets monthly"})
    EXPECT_TRUE(shows(h, text)) << text;
}

// Makes a credit on a ladder of the given length, with levels counted from 0. The length, the
// current level and the next tier are set independently, so a test can ask for a next tier with no
// ladder, or a full ladder with no next tier.
PrepaidCredit tiered(std::size_t ladder, std::int64_t level, bool next) {
  PrepaidCredit c;
  // The cents to be paid for each tier. Four entries, so the ladder may have at most four tiers; a
  // fifth would read past the end.
  std::int64_t needs[] = {0, 5000, 20000, 50000};
  for (std::size_t i = 0; i < ladder; ++i)
    c.ladder.push_back({static_cast<std::int64_t>(i), static_cast<std::int64_t>(i + 1),
                        50000 * std::int64_t(i), needs[i], 30 * std::int64_t(i)});
  // The current tier's figures stay the same whatever the level, which lets the tests look for the
  // same $500 and 2 machines in each case.
  c.tier = {level, 2, 50000, 5000, 0};
  if (next) c.next = PrepaidCredit::Tier{level + 1, 4, 200000, 20000, 30};
  // $125 lies between the $50 that level 1 needs and the $200 that level 2 needs, so an
  // organization on level 1 is part of the way to the next tier.
  c.paidCents = 12500;
  return c;
}

// The next-tier line needs only a next tier; the track needs two tiers on the ladder as well. The
// first case has three tiers and still shows neither, because nothing comes next.
TEST(PrepaidTierCard, ShowsTheNextTierAndTheTrackOnlyWhenThereIsOne) {
  struct Case {
    const char* name;
    PrepaidCredit credit;
    bool line, track;
  };
  const Case cases[] = {
      {"top of the ladder", tiered(3, 2, false), false, false},
      {"no ladder", tiered(0, 1, true), true, false},
      {"one tier", tiered(1, 1, true), true, false},
      {"three tiers", tiered(3, 1, true), true, true},
  };
  for (const auto& c : cases) {
    auto h = host([&] { return View(PrepaidTierCard{c.credit}); });
    h.settle();
    EXPECT_TRUE(shows(h, "Tier " + std::to_string(c.credit.tier.level))) << c.name;
    EXPECT_TRUE(shows(h, "Current")) << c.name;
    EXPECT_TRUE(shows(h, "$500 per month · 2 machines at once")) << c.name;
    EXPECT_EQ(shows(h, "Unlocks $2,000 per month and 4 machines at once. Credit we gave you doesn't count."),
              c.line)
        << c.name;
    // These words stand under a node of the track and nowhere else on the card, so finding them
    // means that the track was built.
    EXPECT_EQ(shows(h, "First top-up"), c.track) << c.name;
  }
}

// The frames of the track's nodes (16 by 16 shapes), leading edge first.
std::vector<Rect> nodes(HeadlessHost& h) {
  std::vector<Rect> out;
  // An unreached node is two circles with one and the same frame, so equal frames are counted
  // once. The bars are 6 high and drop out by size.
  for (auto& s : h->findAll(Query::role("shape")))
    if (s.frame.width == 16 && s.frame.height == 16 &&
        std::find(out.begin(), out.end(), s.frame) == out.end())
      out.push_back(s.frame);
  // Sorted by x so that the tests can index nodes from the left without relying on the order of
  // the search.
  std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.x < b.x; });
  return out;
}

// The horizontal centre of a label: its two lines share one stack.
double labelCentre(HeadlessHost& h, const std::string& name, const std::string& sub) {
  auto a = testing::node(h, Query::text(name)).frame, b = testing::node(h, Query::text(sub)).frame;
  // The two lines share a leading edge but differ in width, so the centre is taken from the span
  // of both; either line alone could give another centre.
  double left = std::min(a.x, b.x), right = std::max(a.x + a.width, b.x + b.width);
  return (left + right) / 2;
}

// Works in a width of 316 because 316 - 16 leaves a round 300 to share out: steps of 150 for three
// tiers and one step of 300 for two.
TEST(TierTrack, NodesAndLabelsSitWhereTheLadderPutsThem) {
  auto three = tiered(3, 1, true);
  auto h = host([&] { return View(TierTrack{three, 16}); }, 316);
  h.settle();
  auto frames = nodes(h);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].x, 0);
  EXPECT_EQ(frames[1].x, 150);
  EXPECT_EQ(frames[2].x, 300);
  // The middle node starts at 150 and is 16 wide, so its centre is 158. The current tier's label
  // shows the $125 paid so far, not the $50 the tier needed.
  EXPECT_NEAR(labelCentre(h, "Tier 1", "$125 paid"), 158, 0.5);
  // The outer labels keep to the edges: the first starts at 0 and the last ends at 316.
  EXPECT_EQ(testing::node(h, Query::text("Tier 0")).frame.x, 0);
  auto lastLabel = testing::node(h, Query::text("$200 paid")).frame;
  EXPECT_NEAR(lastLabel.x + lastLabel.width, 316, 0.5);
  // The current and the next tier are emphasised; reached nodes are filled with the accent.
  EXPECT_EQ(testing::node(h, Query::text("Tier 1")).color, light(pal().content));
  // Level 1 is current and level 2 is next, so both are strong; level 0 is behind and stays muted.
  EXPECT_EQ(testing::node(h, Query::text("Tier 2")).color, light(pal().content));
  EXPECT_EQ(testing::node(h, Query::text("Tier 0")).color, light(pal().muted));
  testing::Pixels pixels(h);
  // Three points in from the left, at half height, lies inside the circle but beside the
  // checkmark. The unreached node has no mark, so its centre can be read.
  EXPECT_EQ(pixels.at(frames[0].x + 3, frames[0].y + 8), testing::hex(light(pal().primary)));
  EXPECT_EQ(pixels.at(frames[2].x + 8, frames[2].y + 8), testing::hex(light(pal().base100)));

  // With two tiers there is a first and a last label but no centred one, and the single gap takes
  // all 300 points.
  auto two = tiered(2, 0, true);
  auto h2 = host([&] { return View(TierTrack{two, 16}); }, 316);
  h2.settle();
  auto f2 = nodes(h2);
  ASSERT_EQ(f2.size(), 2u);
  EXPECT_EQ(f2[0].x, 0);
  EXPECT_EQ(f2[1].x, 300);
  EXPECT_EQ(testing::node(h2, Query::text("Tier 0")).frame.x, 0);
  auto right = testing::node(h2, Query::text("$50 paid")).frame;
  EXPECT_NEAR(right.x + right.width, 316, 0.5);
}

// The two ends of the fill: nothing paid on the lowest tier leaves the bar bare, and having no
// next tier fills it to the edge.
TEST(TierTrack, FillRunsFromNothingToTheWholeWidth) {
  struct Case {
    PrepaidCredit credit;
    double fillEnd;  // in points of a 316-wide track
  };
  auto empty = tiered(3, 0, true);
  empty.paidCents = 0;
  auto full = tiered(3, 2, false);
  for (const auto& c : {Case{empty, 0}, Case{full, 316}}) {
    auto h = host([&] { return View(TierTrack{c.credit, 16}); }, 316);
    h.settle();
    testing::Pixels pixels(h);
    // Between the first two nodes, on the bar.
    auto expected = c.fillEnd > 100 ? pal().primary : pal().base300;
    // x = 100 lies between the first node, which ends at 16, and the second, which starts at 150.
    // y = 8 is the middle of the bar, which runs from 5 to 11.
    EXPECT_EQ(pixels.at(100, 8), testing::hex(light(expected)));
  }
}

// Makes row i, with values that tell it from its neighbours: its details, its id, its amount of
// 1000 + i cents and a date i days before 7 March. Only invoices get a url, so the pdf flag
// decides both the kind and whether there is a document to open.
HistoryRow historyRow(int i, bool pdf) {
  HistoryRow r;
  r.id = "row-" + std::to_string(i);
  r.at = at("2025-03-07T10:00:00Z") - std::chrono::hours(24 * i);
  r.kind = pdf ? HistoryRow::Kind::invoice : HistoryRow::Kind::topUp;
  r.details = "Row " + std::to_string(i);
  r.status = "paid";
  r.totalCents = 1000;
  r.amountCents = 1000 + i;
  if (pdf) r.url = "https://billing.example/invoice/" + std::to_string(i);
  return r;
}

// The list opens with five rows and a press adds up to ten: 23 rows show 5, then 15, then 23.
// Exactly five rows need no button, and six need one press for a single row.
TEST(HistoryCard, ShowsFiveRowsThenTenMorePerPress) {
  struct Case {
    int rows;
    std::vector<int> shownAfterPresses;  // rows shown at first and after each press
  };
  const Case cases[] = {{0, {0}}, {3, {3}}, {5, {5}}, {6, {5, 6}}, {23, {5, 15, 23}}};
  for (const auto& c : cases) {
    std::vector<HistoryRow> rows;
    for (int i = 0; i < c.rows; ++i) rows.push_back(historyRow(i, i % 2 == 0));
    auto h = host([&] { return View(HistoryCard{rows, [](const HistoryRow&) {}}); }, 1000);
    h.settle();
    EXPECT_TRUE(shows(h, "History"));
    // An empty history swaps the column headings for the note, so just one of the two is on show.
    EXPECT_EQ(shows(h, "Nothing yet."), c.rows == 0);
    EXPECT_EQ(shows(h, "Date"), c.rows > 0);
    for (std::size_t press = 0; press < c.shownAfterPresses.size(); ++press) {
      int shown = c.shownAfterPresses[press];
      // Checks the hidden rows as well as the shown ones, so rows that appear too early fail too.
      for (int i = 0; i < c.rows; ++i) EXPECT_EQ(shows(h, "Row " + std::to_string(i)), i < shown) << c.rows;
      bool more = press + 1 < c.shownAfterPresses.size();
      EXPECT_EQ(shows(h, "Load more"), more) << c.rows;
      // The button is pressed only while more rows are due. The host must settle before the next
      // round looks at the rows.
      if (more) {
        h->click(Query::text("Load more"));
        h.settle();
      }
    }
  }
}

TEST(HistoryCard, LinesShowTheirColumnsAndOpenTheirDocument) {
  auto invoice = historyRow(1, true);
  auto topUp = historyRow(2, false);
  // A row with no date shows a dash in its place, and an amount of -50 cents reads "-$0.50".
  topUp.at.reset();
  topUp.amountCents = -50;
  std::vector<std::string> opened;
  auto h = host(
      [&] {
        return View(HistoryCard{{invoice, topUp}, [&](const HistoryRow& r) { opened.push_back(r.id); }});
      },
      1000);
  h.settle();
  // Row 1 is one day before 7 March, hence 6 Mar, and its 1001 cents read $10.01; its total of
  // 1000 is not what the amount column shows.
  for (auto* text : {"6 Mar 2025", "Invoice", "Top-up", "—", "$10.01", "-$0.50", "Paid"})
    EXPECT_TRUE(shows(h, text)) << text;
  auto pdfs = h->findAll(Query::text("PDF"));
  // The search can match the button and also the text within it, so only nodes with the button
  // role are counted. One button for two rows means that the top-up has none.
  EXPECT_EQ(std::count_if(pdfs.begin(), pdfs.end(), [](const NodeInfo& n) { return n.role == "button"; }), 1);
  EXPECT_TRUE(h->click(Query::text("PDF")));
  EXPECT_EQ(opened, std::vector<std::string>{"row-1"});
}

// A table whose lines change height with their content reads as ragged: a line with a document button, one
// without, and one whose details take two lines all stand equally tall.
TEST(HistoryCard, LinesStandEvenWithOrWithoutADocument) {
  // Row 0 has a document and the others have none; the third then gets the long details.
  std::vector<HistoryRow> rows{historyRow(0, true), historyRow(1, false), historyRow(2, false)};
  rows[2].details = std::string(200, 'x');
  auto h = host([&] { return View(HistoryCard{rows, [](const HistoryRow&) {}}); }, 1000);
  h.settle();
  std::vector<double> centres;
  for (auto* kind : {"Invoice", "Top-up"})
    for (auto& n : h->findAll(Query::text(kind))) centres.push_back(n.frame.y + n.frame.height / 2);
  ASSERT_EQ(centres.size(), 3u);
  // The centres were gathered kind by kind, so they are put in order from the top before the gaps
  // are compared.
  std::ranges::sort(centres);
  // If the long details made the third line taller, its centre would move away from the second and
  // the two gaps would differ.
  EXPECT_NEAR(centres[1] - centres[0], centres[2] - centres[1], 0.5);
}

// Writes pictures for people to look at and compares them with nothing; the test fails only when a
// picture can't be written.
TEST(CreditCards, RenderInLightAndDark) {
  auto folder = std::filesystem::path(QUARRO_BINARY_DIR) / "showcase";
  std::filesystem::create_directories(folder);
  // Four tiers is the longest ladder that tiered can make. With the rule set, this credit shows
  // the panel switched on.
  auto credit = tiered(4, 1, true);
  credit.availableCents = 4250;
  credit.autoRecharge = PrepaidCredit::Rule{500, 2000};
  // The second card shows the opposite state: no credit left, no rule, and a declined charge in
  // the panel.
  auto declined = stopped(Reason::declined);
  declined.availableCents = 0;
  std::vector<HistoryRow> rows;
  // Seven rows are more than the five shown at first, so the pictures include "Load more".
  for (int i = 0; i < 7; ++i) rows.push_back(historyRow(i, i % 2 == 0));
  for (auto [appearance, suffix] :
       {std::pair{Appearance::light, "light"}, std::pair{Appearance::dark, "dark"}}) {
    HeadlessHost h(
        [&] {
          return ScrollView(VStack(16, HAlign::leading,
                                   PrepaidCreditCard{credit, "Analytical Engines", "Visa •••• 4242", [] {},
                                                     [](Action) {}}
                                       .body(),
                                   PrepaidCreditCard{declined, "Analytical Engines", "Visa •••• 4242", [] {},
                                                     [](Action) {}}
                                       .body(),
                                   PrepaidTierCard{credit}.body(),
                                   HistoryCard{rows, [](const HistoryRow&) {}}.body())
                                .padding(32))
              .background(pal().base100)
              .modifier(paletteTheme());
        },
        {1280, 1400}, appearance);
    h.settle();
    EXPECT_TRUE(h->writePng((folder / (std::string("credit-cards-") + suffix + ".png")).string()));
  }
}

}  // namespace
}  // namespace quarro::app
