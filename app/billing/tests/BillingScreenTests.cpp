// The Billing page against the fake orchestrator on the headless host: subtitles, who sees which cards, the
// prepaid layout, the reminder, Retry and Sign in, invoice links and the sheets it opens.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "BillingTestSupport.hpp"
#include "billing/BillingScreen.hpp"
#include "design/Palette.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"

namespace quarro::app {
namespace {

using namespace billing_testing;
using namespace platform::ui;

// Tests first set what the fake orchestrator answers and then call show, which builds the page and
// waits for it. Calling show again in one test gives a new page on the same harness, so answers
// and request counts carry over.
class BillingPage : public ::testing::Test {
 protected:
  BillingHarness b;
  // Refers into b, so b has to be declared before it.
  TwoRegionsHarness& h = b.h;
  int signedOut = 0;
  std::unique_ptr<HeadlessHost> host;
  // Hosts of earlier pages stay until the test ends: a host destroyed while the executor goes on running
  // crashes in the view layer's task cancellation.
  std::vector<std::unique_ptr<HeadlessHost>> earlier;
  PrepaidCards prepaid{
      [](const BillingCredit&, const std::string& org, const std::string& card, auto, auto) {
        return Text("credit card of " + org + " with " + card);
      },
      [](const BillingCredit&) { return Text("tier card"); },
      [](std::vector<HistoryRow> rows, auto) { return Text("history of " + std::to_string(rows.size())); }};

  // The old host is moved aside, not destroyed, before the new one replaces it. The page builder
  // copies w and o, since it may run after this call has returned.
  void show(std::optional<BillingWorkspace> w, std::optional<BillingOrgScope> o, double height = 2400) {
    if (host) earlier.push_back(std::move(host));
    host = std::make_unique<HeadlessHost>(
        h.main, h.clock,
        [=, this] {
          return View(BillingScreen{h.session, w, o, [this] { ++signedOut; }, b.services(), prepaid, h.main})
              .modifier(paletteTheme());
        },
        Size{1280, height});
    settle();
  }
  // Loading takes several turns: drawing starts a request, the reply changes the model, and that
  // asks for another drawing. The condition given to drive is never true, so it can't end a round
  // early. The final settle draws whatever the last round brought in.
  void settle() {
    for (int i = 0; i < 8; ++i) {
      host->settle();
      h.drive([] { return false; }, std::chrono::milliseconds{15});
    }
    host->settle();
  }
  bool has(const std::string& text) { return (*host)->find(Query::text(text)).has_value(); }
  // An absent text gives -1, so a comparison that expects it lower on the page than a text that is
  // present fails.
  double top(const std::string& text) {
    auto n = (*host)->find(Query::text(text));
    return n ? n->frame.y : -1;
  }
};

// The subtitle is computed from the model, the workspace and the scope alone, so the test sets the
// state by hand and needs neither a page nor a reply.
TEST(BillingScreen, SubtitleFollowsTheState) {
  BillingHarness b;
  BillingViewModel model(b.services());
  WorkspaceBilling billing;
  billing.workspace = "Render farm";
  // The name in the loaded billing wins over the one in the scope: kDesign with billing for
  // "Render farm" reads "Render farm", and "Design" appears when the member has no billing.
  // Without an organization scope the wording avoids its name, and loading or failed states fall
  // back to the general line.
  struct Case {
    State state;
    bool credit;
    std::optional<BillingWorkspace> workspace;
    std::optional<BillingOrgScope> org;
    std::string subtitle;
  } cases[] = {
      {State::loaded(BillingViewModel::Workspace{billing}), false, kRender, kOwnerScope,
       "What Render farm ran this month. It is a section of its own on Acme's monthly invoice."},
      {State::loaded(BillingViewModel::Workspace{billing}), false, kRender, std::nullopt,
       "What Render farm ran this month. It is a section of its own on the monthly invoice."},
      {State::loaded(BillingViewModel::Workspace{billing}), true, kRender, kOwnerScope,
       "Acme's credit, and what Render farm ran this month."},
      {State::loaded(BillingViewModel::Workspace{billing}), true, kRender, std::nullopt,
       "Your organization's credit, and what Render farm ran this month."},
      {State::loaded(BillingViewModel::Member{"Acme", billing}), false, kDesign, kMemberScope,
       "What Render farm ran this month."},
      {State::loaded(BillingViewModel::Member{"Acme", std::nullopt}), false, kDesign, kMemberScope,
       "What Design ran this month."},
      {State::loaded(BillingViewModel::Member{"Acme", std::nullopt}), false, std::nullopt, kMemberScope,
       "Payment settings and invoices"},
      {State::loading(), false, kRender, kOwnerScope, "Payment settings and invoices"},
      {State::failed(BillingViewModel::Error{"x"}), false, std::nullopt, std::nullopt,
       "Payment settings and invoices"},
  };
  for (const auto& c : cases) {
    model.state = c.state;
    // An empty credit still counts as prepaid; it is the presence of the value that changes the
    // wording.
    model.credit = c.credit ? std::optional<BillingCredit>(BillingCredit{}) : std::nullopt;
    EXPECT_EQ(BillingScreen::subtitle(model, c.workspace, c.org), c.subtitle);
  }
}

TEST_F(BillingPage, AnOrganizationOverviewWithoutScope) {
  b.usBilling.setOverview("", demoOverview());
  show(std::nullopt, std::nullopt);
  // The exact target shows that a page without a scope adds no organization to its request.
  EXPECT_EQ(h.lastTo(h.us, "GET", "/v1/billing/overview")->target, "/v1/billing/overview");
  EXPECT_TRUE(has("Payment settings and invoices"));
  for (const char* t : {"Payment method", "Credit", "Spend cap", "Usage this period", "Invoices"})
    EXPECT_TRUE(has(t)) << t;
  EXPECT_LT(top("Payment method"), top("Spend cap"));
  EXPECT_LT(top("Spend cap"), top("Usage this period"));
  EXPECT_LT(top("Usage this period"), top("Invoices"));
  EXPECT_FALSE(has("Replace card"));
}

TEST_F(BillingPage, APrepaidOrganizationLeadsWithItsCredit) {
  // One automatic top-up: 5000 cents of credit, charged as 5950 with tax. It adds one row to each
  // history counted below.
  b.prepaid = BillingCredit{{{"t1", 5000, 5950, "auto", std::nullopt}}, {}};
  auto fixed = demoOverview();
  fixed["spend_cap"]["fixed"] = true;
  b.usBilling.setOverview(kOrg, fixed);
  show(std::nullopt, kOwnerScope);
  EXPECT_TRUE(has("credit card of Acme with Visa \u2022\u2022\u2022\u2022 4242"));
  EXPECT_LT(top("credit card of Acme with Visa \u2022\u2022\u2022\u2022 4242"), top("tier card"));
  EXPECT_FALSE(has("Spend cap"));  // a fixed cap of a prepaid organization is not shown
  // The top-up and the invoices share one list here, which is why the separate "Invoices" card is
  // gone.
  EXPECT_TRUE(has("history of 4"));
  EXPECT_FALSE(has("Invoices"));
  EXPECT_TRUE(
      has("The monthly invoice is paid from the credit, not your card. Top-ups are charged with tax when "
          "you make them."));

  // The same prepaid organization seen from one of its workspaces: the credit still leads, and the
  // general subtitle gives way to one naming both.
  show(kRender, kOwnerScope);
  EXPECT_TRUE(has("Acme's credit, and what Render farm ran this month."));
  EXPECT_LT(top("tier card"), top("Spend cap"));  // the fixed cap replaces the workspace budget
  EXPECT_FALSE(has("Budget for Render farm"));
  // The workspace's two invoices and the one top-up.
  EXPECT_TRUE(has("history of 3"));
  EXPECT_TRUE(has("Charged for top-ups and auto-recharge"));
  EXPECT_FALSE(
      has("The workspace and each machine have a line of their own, for the hours they ran. Storage "
          "bills around the clock, whether anything is running or not."));
  (*host)->click(Query::text("Change"));
  // The click only asks for the sheet; it can be found once the page has been drawn again.
  settle();
  EXPECT_TRUE(has("This account runs on credit"));  // the sheet opens with the ceiling
}

TEST_F(BillingPage, AWorkspaceOwnerSeesItsBillingAndOpensItsInvoices) {
  show(kRender, kOwnerScope);
  for (const char* t :
       {"Budget for Render farm", "Usage this period", "Billed to", "Acme Ltd", "Render farm's part of each"})
    EXPECT_TRUE(has(t)) << t;
  EXPECT_LT(top("Budget for Render farm"), top("Usage this period"));
  EXPECT_LT(top("Billed to"), top("Render farm's part of each"));
  std::map<long, NodeInfo> rows;  // one per row: the button and its title are both found by text
  // The button and its title share a vertical centre, so rounding it gives both the same key and
  // emplace keeps the first. Without this a row would be clicked twice and its link opened twice.
  // The map also sorts the rows from top to bottom, which fixes the order of the links checked
  // below.
  for (auto& n : (*host)->findAll(Query::text("PDF")))
    rows.emplace(std::lround(n.frame.y + n.frame.height / 2), n);
  ASSERT_EQ(rows.size(), 2u);
  for (auto& [_, n] : rows) {
    // The rows have the same text, so they are clicked by position. A click needs both the press
    // and the release at that point.
    Point centre{n.frame.x + n.frame.width / 2, n.frame.y + n.frame.height / 2};
    (*host)->handle(MouseDown{centre});
    (*host)->handle(MouseUp{centre});
  }
  EXPECT_EQ(host->openedURLs(),
            (std::vector<std::string>{"https://pay.quarro.test/in_3", "https://pay.quarro.test/in_1.pdf"}));

  (*host)->click(Query::text("Change card"));
  EXPECT_EQ(host->openedURLs().back(), "https://quarro.test/o/org-acme/billing/card");
  (*host)->click(Query::text("Change"));
  settle();
  EXPECT_TRUE(has("Save budget"));
  // The field starts with the stored budget in dollars, without cents when it is a whole amount.
  EXPECT_TRUE(has("500"));
}

TEST_F(BillingPage, InvoiceLinksOpenOnlyOverHttps) {
  auto billing = demoWorkspaceBilling();
  // One bad link of each kind: a hosted page over plain http, and a PDF link with a script scheme.
  // Neither may reach the host.
  billing["invoices"][0]["hosted_invoice_url"] = "http://pay.quarro.test/in_3";
  billing["invoices"][1]["pdf_url"] = "javascript:alert(1)";
  b.usBilling.setWorkspaceBilling("w-render", billing);
  show(kRender, kOwnerScope);
  // No need to keep one match per row here, as the expected number of opened links is zero however
  // often a row is clicked.
  for (auto& n : (*host)->findAll(Query::text("PDF"))) {
    Point centre{n.frame.x + n.frame.width / 2, n.frame.y + n.frame.height / 2};
    (*host)->handle(MouseDown{centre});
    (*host)->handle(MouseUp{centre});
  }
  EXPECT_TRUE(host->openedURLs().empty());
}

TEST_F(BillingPage, AMemberSeesOnlyWhoPays) {
  // The reply says member while the page is shown with the owner's scope. The role in the reply
  // decides, so the controls for owners must stay hidden.
  b.usBilling.setWorkspaceBilling("w-render", demoWorkspaceBilling("w-render", "Render farm", "member"));
  auto overview = demoOverview();
  // A card added by someone else is what brings up the owners' reminder, so the missing "Replace
  // card" below shows that members don't get it.
  overview["org"]["card_added_by"] = {{"sub", "u-bea"}, {"name", "Bea Lund"}};
  b.usBilling.setOverview(kOrg, overview);
  show(kRender, kOwnerScope);
  EXPECT_TRUE(has("Paid by"));
  EXPECT_TRUE(has("Budget for Render farm"));
  EXPECT_FALSE(has("Change"));
  EXPECT_FALSE(has("Billed to"));
  EXPECT_FALSE(has("Replace card"));
  EXPECT_TRUE(has("An owner sets the budget. Reaching it emails the owners and stops nothing."));

  // The organization page for a member: who pays is shown, the usage of the whole organization is
  // not.
  show(std::nullopt, kMemberScope);
  EXPECT_TRUE(has("Paid by"));
  EXPECT_FALSE(has("Usage this period"));
}

TEST_F(BillingPage, RemindsOwnersToReplaceSomeoneElsesCard) {
  auto overview = demoOverview();
  overview["org"]["card_added_by"] = {{"sub", "u-bea"}, {"name", "Bea Lund"}, {"email", "bea@acme.test"}};
  b.usBilling.setOverview(kOrg, overview);
  // The reminder has to appear on the organization's page and on a workspace's page alike.
  for (auto w : {std::optional<BillingWorkspace>{}, std::optional<BillingWorkspace>{kRender}}) {
    show(w, kOwnerScope);
    // The full name is used once and the first name after that: "Bea Lund", then "Bea".
    EXPECT_TRUE(
        has("Acme pays with a card Bea Lund added. Replace it with yours, unless Bea means to keep paying."));
    (*host)->click(Query::text("Replace card"));
    EXPECT_EQ(host->openedURLs().back(), "https://quarro.test/o/org-acme/billing/card");
  }
}

TEST_F(BillingPage, NotesOfferRetryAndSignIn) {
  // The refusal covers a single request, so the one sent by Retry gets the ordinary answer.
  b.usBilling.refuse("GET", "/v1/workspaces/*/billing", 500);
  show(kRender, kOwnerScope);
  EXPECT_TRUE(has("Couldn't load billing."));
  (*host)->click(Query::text("Retry"));
  settle();
  EXPECT_TRUE(has("Budget for Render farm"));
  // The refused request and the one from Retry; any other number would mean a lost or repeated
  // load.
  EXPECT_EQ(h.count(h.us, "GET", "/v1/workspaces/w-render/billing"), 2);

  // A 401 is treated apart from other failures: loading again can't renew a session, so the note
  // offers to sign in and calls back to the page's owner.
  b.usBilling.refuse("GET", "/v1/billing/overview", 401);
  show(std::nullopt, kOwnerScope);
  EXPECT_TRUE(has("Session expired \u2014 please sign in again."));
  (*host)->click(Query::text("Sign in"));
  EXPECT_EQ(signedOut, 1);

  // This is a successful reply that says billing is not configured, so the page shows a note
  // without Retry.
  b.usBilling.setOverview(kOrg, {{"configured", false}});
  show(std::nullopt, kOwnerScope);
  EXPECT_TRUE(has("Billing isn't set up yet."));
  EXPECT_FALSE(has("Retry"));
}

// Follows an edit all the way from the field to the request. The two spaces typed at the end of
// the email must be gone from what is sent, and the save must name the payer it belongs to.
TEST_F(BillingPage, TheDetailsSheetSavesThroughTheModel) {
  show(kRender, kOwnerScope);
  (*host)->click(Query::text("Edit details"));
  settle();
  EXPECT_TRUE(has("Billing details \u00b7 Acme Ltd"));
  (*host)->click(Query::text("ap@acme.test"));
  (*host)->pressKey(Key::end);
  (*host)->typeText("  ");
  (*host)->click(Query::text("Save details"));
  settle();
  ASSERT_EQ(b.usBilling.detailsSaves().size(), 1u);
  EXPECT_EQ(b.usBilling.detailsSaves()[0]["email"], "ap@acme.test");
  EXPECT_EQ(b.usBilling.detailsSaves()[0]["target"], "payer-1");
  EXPECT_FALSE(has("Save details"));  // closed on success
}

}  // namespace
}  // namespace quarro::app
