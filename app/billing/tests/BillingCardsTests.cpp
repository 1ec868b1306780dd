// The billing cards on the headless host: what each shows for the cases of its amounts, caps, cards and
// invoices, and what its buttons hand back.
#include <gtest/gtest.h>

#include "billing/AccountCards.hpp"
#include "billing/BillingCardFrame.hpp"
#include "billing/InvoiceCards.hpp"
#include "billing/PayerCards.hpp"
#include "design/Palette.hpp"
#include "design/tests/DesignTestSupport.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"

namespace quarro::app {
namespace {

using namespace platform::ui;

// Hosts one view 900 wide under the palette's theme and settles it, so that queries see a finished
// layout. The view is a function the host can call again; the closures capture test locals by
// reference, so those locals must outlive the Shown.
struct Shown {
  std::unique_ptr<HeadlessHost> host;
  explicit Shown(std::function<View()> view, double height = 600)
      : host(std::make_unique<HeadlessHost>([view] { return view().modifier(paletteTheme()); },
                                            Size{900, height})) {
    host->settle();
  }
  bool has(const std::string& text) const { return (*host)->find(Query::text(text)).has_value(); }
};

TEST(SpendCapCard, ShowsSpendingAgainstTheCap) {
  struct Case {
    SpendCap cap;
    std::vector<std::string> texts;
    std::vector<std::string> absent;
    double fraction;
  } cases[] = {
      {{10000, 2500, false, 0, false},
       {"$25.00", "of $100 this month", "25%",
        "We warn you before the cap is reached, and never stop a running job without telling you. Raise it "
        "at any "
        "time."},
       {},
       0.25},
      {{10000, 15000, true, 0, false}, {"$150.00", "100%"}, {}, 1},
      {{10000, -300, false, 0, false}, {"-$3.00", "-3%"}, {}, -0.03},
      {{0, 500, false, 0, false},
       {"this month \u00b7 no cap",
        "With no cap, nothing stops a new workspace or a machine. Set one at any time."},
       {"0%"},
       0},
      {{12345, 0, false, 0, true},
       {"of $123.45 this month",
        "With nothing to charge, a warning stops nothing, so this one is a hard ceiling: at $123.45 the "
        "workspace and "
        "every machine stop. Add a card and it becomes a budget that only tells you."},
       {},
       0},
      {{20000, 0, false, 0, false}, {"of $200 this month"}, {}, 0},
  };
  // Each case gets its own host and counter. Together they cover spending within, above and below
  // zero against a cap, no cap, and the hard ceiling's text, with whole dollars shown without
  // cents ("$100") and others with them ("$123.45").
  for (const auto& c : cases) {
    int changes = 0;
    Shown s([&] { return View(SpendCapCard{c.cap, [&] { ++changes; }}); });
    for (const auto& t : c.texts) EXPECT_TRUE(s.has(t)) << t;
    for (const auto& t : c.absent) EXPECT_FALSE(s.has(t)) << t;
    // The fraction is limited above but not below: 15000 of 10000 gives 1, while -300 of 10000
    // gives -0.03. A cap of 0 gives 0 instead of a division by zero.
    EXPECT_DOUBLE_EQ(SpendCapCard::fraction(c.cap), c.fraction);
    (*s.host)->click(Query::text("Change"));
    EXPECT_EQ(changes, 1);
  }
  // A card without a cap and credit of zero or less should draw nothing, not even an empty frame.
  Shown none(
      [] { return VStack(0, HAlign::leading, SpendCapCard{}, CreditBalanceCard{0}, CreditBalanceCard{-5}); });
  // The node count catches frames without text, which the two text checks would miss.
  EXPECT_TRUE((*none.host)->allNodes().size() < 8u);  // no frames at all
  EXPECT_FALSE(none.has("Spend cap"));
  EXPECT_FALSE(none.has("Credit"));
}

TEST(UsageCard, ListsLinesWithTheEstimatedTotal) {
  // The period runs from the first second of 1 March 2025 to the last second of 31 March, both
  // UTC. One second more would end it on 1 April. The lines add up to the total: 4240 + 1250 =
  // 5490.
  BillingUsage usage{1740787200,
                     1743465599,
                     "usd",
                     {{"a", "Workspace", "212 hours", 4240}, {"b", "Storage", {}, 1250}},
                     5490};
  Shown s([&] { return View(UsageCard{usage, true}); });
  for (const char* t : {"Usage this period", "Mar 1 \u2013 31, 2025", "Workspace", "212 hours", "$42.40",
                        "Storage", "$12.50", "Estimated total", "$54.90"})
    EXPECT_TRUE(s.has(t)) << t;
  EXPECT_TRUE(
      s.has("The workspace and each machine have a line of their own, for the hours they ran. Storage bills "
            "around the clock, whether anything is running or not."));
  // The total stays at 5490 here, so its absence below comes from the empty list and not from a
  // zero amount.
  usage.lineItems.clear();
  Shown empty([&] { return View(UsageCard{usage, true}); });
  EXPECT_TRUE(empty.has("No usage this period."));
  EXPECT_TRUE(empty.has("Mar 1 \u2013 31, 2025"));
  EXPECT_FALSE(empty.has("Estimated total"));
  // Without a usage record there is no period to show, but the sentence is the same as for an
  // empty list.
  Shown none([] { return View(UsageCard{std::nullopt, false}); });
  EXPECT_TRUE(none.has("No usage this period."));
}

TEST(PaymentMethodCard, DescribesTheCardOnFile) {
  struct Case {
    PaymentMethod method;
    std::string title;
    std::optional<std::string> sub;
  } cases[] = {
      {{"visa", "4242", 3, 2026, std::nullopt}, "Visa ending in 4242", "Expires 03 / 2026"},
      {{"american express", "0005", 12, 2030, "Company card"},
       "American Express ending in 0005",
       "Expires 12 / 2030 \u00b7 Company card"},
      {{"SEPA_DEBIT", std::nullopt, 3, 2026, "Bank account"}, "Sepa_debit", "Bank account"},
      {{"visa", "4242", std::nullopt, 2026, std::nullopt}, "Visa ending in 4242", std::nullopt},
  };
  // The cases fix when parts drop out. Without last4 the title is the brand alone, and the expiry
  // is left out although month and year are given. A year without a month gives no expiry either,
  // and with no label the whole line is none.
  for (const auto& c : cases) {
    EXPECT_EQ(PaymentMethodCard::title(c.method), c.title);
    EXPECT_EQ(PaymentMethodCard::subLine(c.method), c.sub);
  }
  int manage = 0;
  Shown s([&] { return View(PaymentMethodCard{cases[0].method, [&] { ++manage; }}); });
  EXPECT_TRUE(s.has("VISA"));
  (*s.host)->click(Query::text("Manage"));
  EXPECT_EQ(manage, 1);
  EXPECT_TRUE((*s.host)->hover(Query::text("Manage")));
  // The tooltip comes after a delay, so the host's clock is moved on instead of waiting in real
  // time.
  s.host->advance(std::chrono::seconds{2});
  EXPECT_EQ((*s.host)->visibleTooltip(), "Manage on the web");
  // The button stays without a card, as that is when one has to be added.
  Shown none([] { return View(PaymentMethodCard{std::nullopt, [] {}}); });
  EXPECT_TRUE(none.has("No card on file."));
  EXPECT_TRUE(none.has("Manage"));
}

TEST(InvoicesCard, GroupsMonthsThatOpenAndClose) {
  // Builds an invoice with just the fields the card is tested on; without link it has no hosted
  // URL and so should offer no download.
  auto inv = [](std::string id, std::int64_t at, std::int64_t cents, std::string status, bool link) {
    Invoice i;
    i.id = id;
    i.number = "N-" + id;
    i.periodLabel = at;
    i.amountDue = cents;
    i.status = status;
    i.currency = "usd";
    if (link) i.hostedInvoiceUrl = "https://pay.quarro.test/" + id;
    return i;
  };
  // Midnight UTC on 1 February and 1 January 2025; adding 86400 moves an invoice on by one day.
  const std::int64_t feb = 1738368000, jan = 1735689600;
  // February sums to 100 + 0 + 200 = 300 cents, shown as $3.00. Its one open invoice marks the
  // whole month as open, although it is for nothing and the other two are paid.
  std::vector<Invoice> invoices{inv("a", feb, 100, "paid", true), inv("b", feb + 86400, 0, "open", true),
                                inv("c", feb + 2 * 86400, 200, "paid", false),
                                inv("d", jan, 0, "paid", false)};
  std::vector<std::string> opened;
  Shown s(
      [&] {
        return View(InvoicesCard{invoices, [&](const Invoice& i) { opened.push_back(i.id); }});
      },
      900);
  EXPECT_TRUE(s.has("February 2025"));
  EXPECT_TRUE(s.has("\u00b7 3 invoices"));
  EXPECT_TRUE(s.has("$3.00"));
  EXPECT_TRUE(s.has("Open"));       // the month's worst
  EXPECT_TRUE(s.has("No charge"));  // January: paid, nothing to pay
  EXPECT_TRUE(s.has("\u2014"));     // January's invoice has no link
  // Months start closed, so an invoice's number must not show until its month is clicked.
  EXPECT_FALSE(s.has("N-a"));
  // An assertion that stops the test, since the checks on the opened rows mean nothing if the
  // click misses.
  ASSERT_TRUE((*s.host)->click(Query::label("February 2025, 3 invoices")));
  s.host->settle();
  EXPECT_TRUE(s.has("N-a"));
  // The date of b, one day after the first of the month.
  EXPECT_TRUE(s.has("Feb 2, 2025"));
  auto downloads = (*s.host)->findAll(Query::label("Download invoice"));
  ASSERT_EQ(downloads.size(), 2u);  // a and b; c has no link
  // Both buttons carry the same label, so a query cannot choose between them. The one with the
  // smaller y is the upper row's, whatever order findAll returns, and a mouse press at its centre
  // reaches exactly that one.
  auto top = downloads[0].frame.y < downloads[1].frame.y ? downloads[0] : downloads[1];
  Point centre{top.frame.x + top.frame.width / 2, top.frame.y + top.frame.height / 2};
  (*s.host)->handle(MouseDown{centre});
  (*s.host)->handle(MouseUp{centre});
  // The upper row is a, the earlier invoice, and a single press opens it once.
  EXPECT_EQ(opened, std::vector<std::string>{"a"});
  (*s.host)->click(Query::label("February 2025, 3 invoices"));
  s.host->settle();
  // A second click on the same heading hides the rows again.
  EXPECT_FALSE(s.has("N-a"));

  Shown empty([] { return View(InvoicesCard{{}, {}}); });
  EXPECT_TRUE(empty.has("No invoices yet."));
}

TEST(InvoiceStatusPill, LabelsStatuses) {
  struct Case {
    const char* status;
    std::int64_t amount;
    const char* label;
  } cases[] = {{"paid", 0, "No charge"},       {"paid", 1, "Paid"},      {"open", 0, "Open"},
               {"UNCOLLECTIBLE", 5, "Unpaid"}, {"refunded", 5, "Draft"}, {"", 5, "Draft"},
               {"void", 0, "No charge"},       {"Void", 5, "Void"}};
  // A zero amount changes paid and void to "No charge" but leaves open as it is. Case does not
  // matter, and an unknown or empty status is labelled "Draft".
  for (const auto& c : cases) EXPECT_EQ(InvoiceStatusPill::label(c.status, c.amount), c.label) << c.status;
  auto& p = Palette::standard();
  // The style must ignore case just as the label does, or the word and its colour would disagree.
  EXPECT_EQ(InvoiceStatusPill::style("UNCOLLECTIBLE", p).text, p.error);
}

TEST(WorkspaceInvoicesCard, ListsTheWorkspacesPart) {
  WorkspaceInvoice with;
  with.id = "w1";
  with.periodStart = 1738368000;
  with.number = "INV-7";
  with.totalCents = 1234;
  with.partCents = 600;
  with.status = "open";
  with.pdfUrl = "https://pay.quarro.test/w1.pdf";
  // Keeps the record's defaults: no number, no period, no link, zero cents and the status "draft".
  // The line then starts with the amount, with no separator before it.
  WorkspaceInvoice without;
  without.id = "w2";
  std::vector<std::string> opened;
  Shown s([&] {
    return View(WorkspaceInvoicesCard{
        "Render Farm", {with, without}, [&](const WorkspaceInvoice& i) { opened.push_back(i.id); }});
  });
  // The amount of the row is the workspace's part, 600 cents, while the line below the month tells
  // the whole invoice's 1234.
  for (const char* t :
       {"Render Farm's part of each", "February 2025", "INV-7 \u00b7 $12.34 in all \u00b7 open", "$6.00",
        "\u2014", "$0.00 in all \u00b7 draft"})
    EXPECT_TRUE(s.has(t)) << t;
  (*s.host)->click(Query::text("PDF"));
  // Only the first invoice has a PDF address, so the click can reach no other row.
  EXPECT_EQ(opened, std::vector<std::string>{"w1"});
  Shown noLink([&] { return View(WorkspaceInvoicesCard{"Render", {without}, {}}); });
  EXPECT_FALSE(noLink.has("PDF"));
  Shown empty([] { return View(WorkspaceInvoicesCard{"Render", {}, {}}); });
  EXPECT_TRUE(empty.has("No invoices yet."));
}

TEST(PayerCards, ShowTheBudgetAndWhoPays) {
  int changes = 0;
  // The budget's fields are given in order: cap 50000, spent 12500, then the two times, both none.
  Shown owner([&] {
    return View(
        WorkspaceBudgetCard{"Render", {50000, 12500, std::nullopt, std::nullopt}, [&] { ++changes; }});
  });
  for (const char* t : {"Budget for Render", "$125.00", "of $500 this month", "Change"})
    EXPECT_TRUE(owner.has(t)) << t;
  (*owner.host)->click(Query::text("Change"));
  EXPECT_EQ(changes, 1);
  // An empty callback marks a reader who may not change the budget: the button goes and the note
  // says who can.
  Shown member([] {
    return View(WorkspaceBudgetCard{"Render", {0, 12500, std::nullopt, std::nullopt}, {}});
  });
  EXPECT_TRUE(member.has("this month \u00b7 no budget"));
  EXPECT_FALSE(member.has("Change"));
  EXPECT_TRUE(member.has("An owner sets the budget. Reaching it emails the owners and stops nothing."));

  Payer payer;
  payer.label = "Acme Ltd";
  // The payer's only workspace is the one shown, so there is nobody to name in the shared-payer
  // sentence.
  payer.workspaces = {{"w1", "Render"}};
  int card = 0, edit = 0;
  // The view reads payer by reference, so the checks on this host come before the payer gets a
  // card below.
  Shown noCard([&] { return View(BilledToCard{payer, "w1", [&] { ++card; }, [&] { ++edit; }, false}); });
  EXPECT_TRUE(noCard.has("Add card"));
  EXPECT_TRUE(noCard.has("No card yet"));
  EXPECT_FALSE(noCard.has("Acme Ltd also pays for"));
  (*noCard.host)->click(Query::text("Add card"));
  (*noCard.host)->click(Query::text("Edit details"));
  EXPECT_EQ(card, 1);
  EXPECT_EQ(edit, 1);
  payer.card = PayerCard{"visa", "4242", std::nullopt};
  // One other workspace now makes two in all, which gives the sentence with "Both".
  payer.workspaces.push_back({"w2", "Design"});
  Shown withCard([&] { return View(BilledToCard{payer, "w1", [] {}, [] {}, false}); });
  EXPECT_TRUE(withCard.has("Change card"));
  EXPECT_TRUE(withCard.has("Visa \u2022\u2022\u2022\u2022 4242"));
  EXPECT_TRUE(
      withCard.has("Acme Ltd also pays for Design. Both are on Acme Ltd's monthly invoice, each in a section "
                   "with its own subtotal."));

  Shown paid([] { return View(PaidByCard{"Acme Ltd"}); });
  EXPECT_TRUE(paid.has("Paid by"));
  EXPECT_TRUE(paid.has("Only an owner sees the card, the invoices and the credit."));
}

TEST(PayerCards, BilledToCellsShareTheRowAsFigureCells) {
  // Card, address and credit are all set, so a cell missing in the prepaid case is due to the flag
  // and not to missing data.
  Payer payer;
  payer.label = "Acme Ltd";
  payer.card = PayerCard{"visa", "4242", std::nullopt};
  payer.details.email = "books@acme.test";
  payer.creditCents = 1500;
  struct Case {
    bool prepaid;
    std::vector<std::string> labels;
    std::optional<std::string> sub;
  } cases[] = {
      {false, {"Pays with", "Invoices go to", "Credit"}, std::nullopt},
      {true, {"Pays with", "Invoices go to"}, "Charged for top-ups and auto-recharge"},
  };
  for (const auto& c : cases) {
    Shown s([&] { return View(BilledToCard{payer, "w1", [] {}, [] {}, c.prepaid}); });
    // The card is 900 wide with 24 on each side; the cells split what is left, 12 apart, each inset 14.
    double n = double(c.labels.size()), width = (852 - 12 * (n - 1)) / n;
    // Three cells are (852 - 24) / 3 = 276 wide, with labels at x 38, 326 and 614. Two are (852 -
    // 12) / 2 = 420 wide, with labels at 38 and 470. A credit cell left in the prepaid row would
    // narrow the others and shift the second label.
    for (std::size_t i = 0; i < c.labels.size(); ++i) {
      auto label = testing::node(*s.host, Query::text(c.labels[i]));
      EXPECT_DOUBLE_EQ(label.frame.x, 24 + double(i) * (width + 12) + 14) << c.labels[i];
      EXPECT_EQ(label.color, testing::light(Palette::standard().muted)) << c.labels[i];
    }
    EXPECT_EQ(testing::node(*s.host, Query::text("books@acme.test")).color,
              testing::light(Palette::standard().content));
    if (c.sub) {
      EXPECT_EQ(testing::node(*s.host, Query::text(*c.sub)).color,
                testing::light(Palette::standard().subtle));
    }
  }
}

TEST(BillingCardFrame, NotesAndRemindersCallTheirOwner) {
  int retried = 0, replaced = 0;
  // The three notices share one host, so each click also shows that it reaches its own callback
  // and not a neighbour's. The last has neither a button label nor a callback.
  Shown note([&] {
    return VStack(0, HAlign::leading, BillingNote{"Couldn't load billing.", "Retry", [&] { ++retried; }},
                  CardReminderNotice{"Acme pays with a card Bea added.", [&] { ++replaced; }},
                  BillingNote{"Billing isn't set up yet.", std::nullopt, {}});
  });
  (*note.host)->click(Query::text("Retry"));
  (*note.host)->click(Query::text("Replace card"));
  EXPECT_EQ(retried, 1);
  EXPECT_EQ(replaced, 1);
  auto retry = (*note.host)->find(Query::role("button"));
  ASSERT_TRUE(retry);
  // In a host 900 wide, this limit shows that the button keeps to its label instead of stretching
  // across the row.
  EXPECT_LE(retry->frame.width, 200);
}

}  // namespace
}  // namespace quarro::app
