// The Billing page: the organization's overview, a workspace's billing, a member's view, and the spend-cap,
// budget and payer details sheets.
#include <memory>

#include "quarro/platform/dispatch/Task.hpp"
#include "quarro/testing/FakeBilling.hpp"

#include "AppShotFeatures.hpp"
#include "ShotBilling.hpp"
#include "ShotCredit.hpp"
#include "billing/BillingScreen.hpp"
#include "credit/CreditBilling.hpp"

namespace quarro::testing::appshots {
namespace {

using nlohmann::json;
using platform::dispatch::Async;

// Builds the billing data behind each Billing shot as JSON, installs it on the fake orchestrator,
// and registers the shots that draw it. Opening a shot runs the function made by billingPage,
// which first calls ensureBilling, then points a real HTTP client and view model services at the
// fake's address, and returns a factory for the screen. The screen reads its data back by
// organization or workspace id, so the ids in the shot definitions must equal those under which
// ensureBilling stores the documents. The sheets are reached by clicks in a shot's prepare step,
// not by separate pages.
class AccountSession : public app::SignedInSession {
 public:
  explicit AccountSession(std::string token) : token_(std::move(token)) {}
  // The token is fixed at construction and copied out on each call, so no shot plays out a refresh
  // or an expired session.
  Async<std::optional<std::string>> validAccessToken() override { co_return token_; }

 private:
  std::string token_;
};

// The figures have to agree with each other by hand: the line items 8240 + 15600 + 1250 make
// 25090, which is both the estimated total and the spend cap's spent amount. The period runs from
// 13 December 2025 to the last second of 12 January 2026 UTC. Invoices AE-0004 and AE-0003 share
// one period label, 13 November 2025, so that month holds two invoices, one open and one paid.
json overview(const ShotAccount& a) {
  // Also what the organization pages read of the overview: the card and who added it.
  return {
      {"configured", true},
      {"payment_method", {{"brand", "visa"}, {"last4", "4242"}, {"exp_month", 8}, {"exp_year", 2028}}},
      {"usage",
       {{"period_start", 1765584000},
        {"period_end", 1768262399},
        {"line_items",
         json::array({{{"id", "ws"}, {"label", "Render farm"}, {"sublabel", "412 hours"}, {"amount", 8240}},
                      {{"id", "gpu"},
                       {"label", "GPU machines"},
                       {"sublabel", "Graphics 24G \u00b7 52 hours"},
                       {"amount", 15600}},
                      {{"id", "st"}, {"label", "Storage"}, {"sublabel", "500 GB"}, {"amount", 1250}}})},
        {"estimated_total", 25090}}},
      {"invoices", json::array({{{"id", "in_4"},
                                 {"number", "AE-0004"},
                                 {"period_label", 1762992000},
                                 {"amount_due", 21400},
                                 {"currency", "usd"},
                                 {"status", "open"},
                                 {"hosted_invoice_url", "https://pay.quarro.app/in_4"}},
                                {{"id", "in_3"},
                                 {"number", "AE-0003"},
                                 {"period_label", 1762992000},
                                 {"amount_due", 900},
                                 {"currency", "usd"},
                                 {"status", "paid"},
                                 {"pdf_url", "https://pay.quarro.app/in_3.pdf"}},
                                {{"id", "in_2"},
                                 {"number", "AE-0002"},
                                 {"period_label", 1760313600},
                                 {"amount_due", 18250},
                                 {"currency", "usd"},
                                 {"status", "paid"},
                                 {"pdf_url", "https://pay.quarro.app/in_2.pdf"}}})},
      {"spend_cap", {{"cap_cents", 50000}, {"spent_cents", 25090}, {"reached", false}, {"fixed", false}}},
      {"credit_balance_cents", 1500},
      {"org", {{"id", a.orgId}, {"name", a.orgName}, {"role", "owner"}, {"card_added_by_you", true}}}};
}

// An organization that pays by card, with no prepaid credit: its card was added by someone else, and one
// month holds two invoices.
const char* kCardOrg = "org-card";
// This organization gets an overview holding nothing but configured set to false, so its page has
// no card, usage or invoices to draw from.
const char* kNewOrg = "org-new";
// Spend caps: a hard ceiling of an organization with nothing to charge, and a cap this month reached.
const char* kFixedCapOrg = "org-fixed-cap";
const char* kReachedCapOrg = "org-reached-cap";

// Starts from the account's overview and swaps the card and the organization, so usage and
// invoices stay the same. The other two card-based overviews are built on this one, and a change
// here reaches them too.
json cardOverview(const ShotAccount& a) {
  auto o = overview(a);
  o["credit_balance_cents"] = 1500;
  o["payment_method"] = {{"brand", "mastercard"}, {"last4", "5100"}, {"exp_month", 3}, {"exp_year", 2027}};
  // Assigning the whole object, rather than single keys, also drops card_added_by_you, which would
  // contradict the named person who added this card.
  o["org"] = {{"id", kCardOrg},
              {"name", "Difference Engines"},
              {"role", "owner"},
              {"card_added_by", {{"sub", "u-charles"}, {"name", "Charles Babbage"}}}};
  return o;
}

json fixedCapOverview(const ShotAccount& a) {
  auto o = cardOverview(a);
  // With the card gone, the org object is replaced as a whole below, so the card_added_by entry
  // taken over from cardOverview goes as well.
  o.erase("payment_method");
  o["spend_cap"] = {{"cap_cents", 20000}, {"spent_cents", 12345}, {"reached", false}, {"fixed", true}};
  o["org"] = {{"id", kFixedCapOrg}, {"name", "Jacquard Looms"}, {"role", "owner"}};
  return o;
}

// Spending of 25090 against a cap of 25000 is 90 cents over. The reached flag is plain data that
// nothing here derives from the two amounts, so all three must be changed together. The time it
// was reached, 31 December 2025 UTC, has to fall within the usage period.
json reachedCapOverview(const ShotAccount& a) {
  auto o = cardOverview(a);
  o["spend_cap"] = {{"cap_cents", 25000},
                    {"spent_cents", 25090},
                    {"reached", true},
                    {"reached_at", 1767139200},
                    {"fixed", false}};
  // Only the id changes; the name stays "Difference Engines" from cardOverview, which is why the
  // shot for this organization passes that same name.
  o["org"]["id"] = kReachedCapOrg;
  return o;
}

json workspaceBilling(const std::string& id, const std::string& name, const std::string& role) {
  return {{"workspace_id", id},
          {"workspace", name},
          {"spent_cents", 12500},
          {"budget", {{"cap_cents", 40000}, {"spent_cents", 12500}}},
          {"period", {{"start", "2025-12-13T00:00:00Z"}, {"end", "2026-01-12T23:59:59Z"}}},
          {"lines",
           json::array({{{"key", "ws"}, {"label", "Workspace"}, {"sublabel", "212 hours"}, {"cents", 4240}},
                        {{"key", "m1"},
                         {"label", "GPU machine"},
                         {"sublabel", "Graphics 24G \u00b7 31 hours"},
                         {"cents", 7010}},
                        {{"key", "st"}, {"label", "Storage"}, {"sublabel", "500 GB"}, {"cents", 1250}}})},
          {"payer",
           {{"id", "payer-ae"},
            {"label", "Analytical Engines Ltd"},
            {"details",
             {{"name", "Analytical Engines Ltd"},
              {"email", "accounts@example.com"},
              {"address",
               {{"line1", "12 St James's Square"},
                {"city", "London"},
                {"postal_code", "SW1Y 4JH"},
                {"country", "GB"}}},
              {"tax_id", "GB123456789"}}},
            {"card", {{"brand", "visa"}, {"last4", "4242"}}},
            {"workspaces", json::array({{{"id", "ws-render"}, {"name", "Render farm"}},
                                        {{"id", "ws-design"}, {"name", "Design studio"}}})}}},
          {"invoices", json::array({{{"id", "wi_2"},
                                     {"number", "AE-0004"},
                                     {"period_start", 1762992000},
                                     {"total_cents", 21400},
                                     {"part_cents", 9100},
                                     {"status", "open"},
                                     {"hosted_invoice_url", "https://pay.quarro.app/in_4"}},
                                    {{"id", "wi_1"},
                                     {"number", "AE-0002"},
                                     {"period_start", 1760313600},
                                     {"total_cents", 18250},
                                     {"part_cents", 6400},
                                     {"status", "paid"},
                                     {"paid_at", 1762992000},
                                     {"pdf_url", "https://pay.quarro.app/in_2.pdf"}}})},
          {"role", role}};
}

// Keeps alive what a page's services are built on. The view factory holds it through a shared
// pointer, so the client and session last as long as the page can still be drawn.
struct BillingModels {
  std::unique_ptr<platform::net::HttpClient> http;
  std::shared_ptr<AccountSession> session;
};

// The pointers are copied into functions that run long after registration, so they must point to
// strings that live for the whole program, as literals do. Each field falls back to the account
// separately: an id given without a name would appear under the account's organization name.
struct ShotOrg {
  const char* id = nullptr;  // the account's organization when absent
  const char* name = nullptr;
};

// Works in two stages. This call only captures its arguments by value; the returned function runs
// when the shot opens and builds the client, session and services once; the function that one
// returns may then be called for each drawing and reuses them. Without a workspace the screen
// shows the organization's own billing.
std::function<std::function<ui::View()>(ShotContext&)> billingPage(
    std::optional<app::BillingWorkspace> workspace, ShotOrg scope = {}) {
  return [workspace, scope](ShotContext& c) -> std::function<ui::View()> {
    // The routes must be there before the screen sends its first request. Later pages on the same
    // fakes find them installed and change nothing.
    ensureBilling(c.fakes);
    auto m = std::make_shared<BillingModels>();
    m->http = std::make_unique<platform::net::HttpClient>(c.main.executor());
    m->session = std::make_shared<AccountSession>(c.account().token);
    app::BillingViewModel::Services services;
    services.clients.session = app::urlSession(*m->http);
    auto base = c.fakes.orchestrator.baseUrl();
    // The argument is ignored, so a workspace that names a region still talks to the one fake
    // orchestrator.
    services.clients.baseUrl = [base](std::optional<std::string_view>) { return base; };
    services.webRoot = "https://quarro.app";
    // The credit feature's reader and cards, as the app hands them to the page.
    services.readCredit = app::CreditBilling::reader();
    // The organization role is owner on every page, even for the member shot. What makes that one
    // a member's view is the role inside the workspace's billing document.
    app::BillingOrgScope org{scope.id ? scope.id : c.account().orgId,
                             scope.name ? scope.name : c.account().orgName, app::OrgRole::owner};
    app::ServiceRef<platform::dispatch::MainExecutor> main = c.main;
    // Everything is captured by value, since the context is only borrowed for the duration of the
    // opening call.
    return [m, services, workspace, org, main] {
      return ui::View(
          app::BillingScreen{m->session, workspace, org, [] {}, services, app::CreditBilling::cards(), main});
    };
  };
}

// The ids of these two must match the keys given to setWorkspaceBilling, and they also appear in
// the payer's list of workspaces.
const app::BillingWorkspace kRender{"ws-render", "Render farm", "render-farm", "us-east-1"};
const app::BillingWorkspace kDesign{"ws-design", "Design studio", "design-studio", "us-east-1"};

}  // namespace

// The billing routes are installed when a billing page first opens, after every feature has seeded the fakes,
// so they answer the overview in place of the organization pages' simpler one.
void ensureBilling(ShotFakes& fakes) {
  // Makes the call repeatable: the presence of the fake means that all the documents below were
  // already set.
  if (fakes.find<FakeBilling>()) return;
  // The page's credit reader needs prepaid credit to read. It is seeded for the account's
  // organization alone, which is what sets the prepaid shots apart from those scoped to another
  // organization.
  seedCredit(fakes);
  auto& billing = fakes.add<FakeBilling>(fakes.orchestrator);
  billing.setOverview(fakes.account.orgId, overview(fakes.account));
  billing.setOverview("", overview(fakes.account));
  billing.setOverview(kCardOrg, cardOverview(fakes.account));
  billing.setOverview(kNewOrg, {{"configured", false}});
  billing.setOverview(kFixedCapOrg, fixedCapOverview(fakes.account));
  billing.setOverview(kReachedCapOrg, reachedCapOverview(fakes.account));
  billing.setWorkspaceBilling("ws-render", workspaceBilling("ws-render", "Render farm", "owner"));
  // The member role is the one meaningful difference from the entry above.
  billing.setWorkspaceBilling("ws-design", workspaceBilling("ws-design", "Design studio", "member"));
}

// Only registers; the fakes are left untouched here because the billing routes wait until a page
// opens.
void addBillingShots(ShotRegistry& shots, ShotFakes&) {
  const ShotOrg cardOrg{kCardOrg, "Difference Engines"};
  shots.add({.name = "billing-overview",
             .summary = "Billing of a prepaid organization: credit, tier, spend cap, usage, card and history",
             .open = billingPage(std::nullopt)});
  shots.add(
      {.name = "billing-history",
       .summary = "the organization's usage, card and history of top-ups and invoices, further down",
       .open = billingPage(std::nullopt),
       .prepare = [](ShotContext&, ui::HeadlessHost& h) { h->scroll(ui::Query::text("Spend cap"), -2000); }});
  // The clicked month is the one shared by AE-0004 and AE-0003, so opening it shows both invoices.
  // If the period labels in overview change, this text must change with them.
  shots.add(
      {.name = "billing-card-org",
       .summary = "Billing of an organization paying by card someone else added, a month of invoices open",
       .open = billingPage(std::nullopt, cardOrg),
       .height = ShotPage::Height::content,
       .prepare = [](ShotContext&, ui::HeadlessHost& h) { h->click(ui::Query::text("November 2025")); }});
  shots.add({.name = "billing-cap-fixed",
             .summary = "Billing of an organization with nothing to charge: its spend cap is a hard ceiling",
             .open = billingPage(std::nullopt, {kFixedCapOrg, "Jacquard Looms"})});
  shots.add({.name = "billing-cap-reached",
             .summary = "Billing of an organization paying by card whose monthly spend cap is reached",
             .open = billingPage(std::nullopt, {kReachedCapOrg, "Difference Engines"})});
  shots.add({.name = "billing-not-configured",
             .summary = "Billing of an organization whose billing is not set up yet",
             .open = billingPage(std::nullopt, {kNewOrg, "Analytical Society"})});
  shots.add(
      {.name = "billing-workspace",
       .summary = "Billing of one workspace of a prepaid organization: credit, budget, usage, payer, history",
       .open = billingPage(kRender),
       .height = ShotPage::Height::content});
  // The workspace document is the same as in the shot before; only the organization scope differs,
  // and no credit is seeded for that organization.
  shots.add({.name = "billing-card-workspace",
             .summary =
                 "Billing of one workspace of an organization paying by card: budget, usage, payer, invoices",
             .open = billingPage(kRender, cardOrg),
             .height = ShotPage::Height::content});
  shots.add({.name = "billing-member",
             .summary = "a member's view of a workspace's billing: who pays, the budget and the usage",
             .open = billingPage(kDesign)});
  shots.add({.name = "billing-cap-sheet",
             .summary = "the monthly spend-cap sheet over the organization's billing",
             .open = billingPage(std::nullopt),
             .prepare = [](ShotContext&, ui::HeadlessHost& h) { h->click(ui::Query::text("Change")); }});
  // The same "Change" label opens the spend-cap sheet on the organization's page and the budget
  // sheet here, so the workspace passed to billingPage decides which one appears.
  shots.add({.name = "billing-budget-sheet",
             .summary = "a workspace's budget sheet over its billing",
             .open = billingPage(kRender),
             .prepare = [](ShotContext&, ui::HeadlessHost& h) { h->click(ui::Query::text("Change")); }});
  shots.add({.name = "billing-details-sheet",
             .summary = "the payer's billing details sheet",
             .open = billingPage(kRender),
             .prepare = [](ShotContext&, ui::HeadlessHost& h) {
               // The payer card is below the first screen.
               h->scroll(ui::Query::text("Budget for Render farm"), -2000);
               // The scroll has to take effect before the click, or the button would still be
               // looked up in its old position.
               h.settle();
               h->click(ui::Query::text("Edit details"));
             }});
}

}  // namespace quarro::testing::appshots
