// Runs the billing model against two fake orchestrator regions over real sockets, with demo billing seeded:
// the organization "Acme" (owned, prepaid top-ups on request) and the workspace "Render farm" it pays for.
#pragma once

#include <memory>

#include "quarro/platform/ui/DesktopOpener.hpp"
#include "quarro/testing/FakeBilling.hpp"

#include "billing/BillingViewModel.hpp"
#include "orchestrator/tests/TwoRegionsHarness.hpp"

namespace quarro::app::billing_testing {

using Doc = nlohmann::json;
using testing_support::TwoRegionsHarness;
using State = BillingViewModel::ViewState;

// The fake's overview is stored under this id and both scopes below carry it, so it has to be
// defined before them.
inline const std::string kOrg = "org-acme";
// The owner and member scopes differ in the role alone, so a test that swaps them shows what the
// role changes.
inline const BillingOrgScope kOwnerScope{kOrg, "Acme", OrgRole::owner};
inline const BillingOrgScope kMemberScope{kOrg, "Acme", OrgRole::member};
inline const BillingWorkspace kRender{"w-render", "Render farm", "render-farm", "us-east-1"};
inline const BillingWorkspace kDesign{"w-design", "Design", "design", "us-east-1"};
// Its billing is seeded in the EU fake and not in the US one, so a request sent to the wrong
// region finds nothing to show.
inline const BillingWorkspace kEuLab{"w-lab", "Lab", "lab", "eu-central-1"};

// A configured organization in March 2025 (UTC) whose numbers agree: the line items 8240 + 15600 +
// 1250 make the estimated total 25090, which is also the spend counted against the cap of 50000.
// Two invoices share the February 2025 period and one is from January; the showcase clicks the
// label "February 2025, 2 invoices", so changing these dates or the number of invoices breaks that
// shot.
inline Doc demoOverview() {
  return {
      {"configured", true},
      {"payment_method", {{"brand", "visa"}, {"last4", "4242"}, {"exp_month", 3}, {"exp_year", 2027}}},
      {"usage",
       {{"period_start", 1740787200},
        {"period_end", 1743465599},
        {"line_items",
         Doc::array({{{"id", "ws"}, {"label", "Render farm"}, {"sublabel", "412 hours"}, {"amount", 8240}},
                     {{"id", "gpu"}, {"label", "GPU machines"}, {"amount", 15600}},
                     {{"id", "st"}, {"label", "Storage"}, {"sublabel", "500 GB"}, {"amount", 1250}}})},
        {"estimated_total", 25090}}},
      {"invoices", Doc::array({{{"id", "in_3"},
                                {"number", "ACME-0003"},
                                {"period_label", 1738368000},
                                {"amount_due", 21400},
                                {"currency", "usd"},
                                {"status", "open"},
                                {"hosted_invoice_url", "https://pay.quarro.test/in_3"}},
                               {{"id", "in_2"},
                                {"number", "ACME-0002"},
                                {"period_label", 1738368000},
                                {"amount_due", 900},
                                {"currency", "usd"},
                                {"status", "paid"},
                                {"pdf_url", "https://pay.quarro.test/in_2.pdf"}},
                               {{"id", "in_1"},
                                {"number", "ACME-0001"},
                                {"period_label", 1735689600},
                                {"amount_due", 18250},
                                {"currency", "usd"},
                                {"status", "paid"},
                                {"pdf_url", "https://pay.quarro.test/in_1.pdf"}}})},
      {"spend_cap", {{"cap_cents", 50000}, {"spent_cents", 25090}, {"reached", false}, {"fixed", false}}},
      {"credit_balance_cents", 1500},
      {"org", {{"id", kOrg}, {"name", "Acme"}, {"role", "owner"}, {"your_customer", false}}}};
}

// The role decides which state the model ends in: the default owner gives the workspace page,
// while "member" gives the member page. Tests edit the returned document, for example by erasing
// the payer, before they seed it.
inline Doc demoWorkspaceBilling(const std::string& id = "w-render", const std::string& name = "Render farm",
                                const std::string& role = "owner") {
  return {{"workspace_id", id},
          {"workspace", name},
          {"spent_cents", 12500},
          {"budget", {{"cap_cents", 50000}, {"spent_cents", 12500}}},
          {"period", {{"start", "2025-03-01T00:00:00Z"}, {"end", "2025-03-31T23:59:59Z"}}},
          {"lines",
           Doc::array({{{"key", "ws"}, {"label", "Workspace"}, {"sublabel", "212 hours"}, {"cents", 4240}},
                       {{"key", "m1"},
                        {"label", "GPU machine"},
                        {"sublabel", "Graphics 24G · 31 hours"},
                        {"cents", 7010}},
                       {{"key", "st"}, {"label", "Storage"}, {"cents", 1250}}})},
          {"payer",
           {{"id", "payer-1"},
            {"label", "Acme Ltd"},
            {"details",
             {{"name", "Acme Ltd"},
              {"email", "ap@acme.test"},
              {"address", {{"line1", "1 Main St"}, {"country", "DE"}}}}},
            {"card", {{"brand", "visa"}, {"last4", "4242"}}},
            {"workspaces",
             Doc::array({{{"id", id}, {"name", name}}, {{"id", "w-design"}, {"name", "Design"}}})}}},
          {"invoices", Doc::array({{{"id", "wi_2"},
                                    {"number", "ACME-0003"},
                                    {"period_start", 1738368000},
                                    {"total_cents", 21400},
                                    {"part_cents", 9100},
                                    {"status", "open"},
                                    {"hosted_invoice_url", "https://pay.quarro.test/in_3"}},
                                   {{"id", "wi_1"},
                                    {"number", "ACME-0001"},
                                    {"period_start", 1735689600},
                                    {"total_cents", 18250},
                                    {"part_cents", 6400},
                                    {"status", "paid"},
                                    {"paid_at", 1738540800},
                                    {"pdf_url", "https://pay.quarro.test/in_1.pdf"}}})},
          {"role", role}};
}

class BillingHarness {
 public:
  BillingHarness() : usBilling(h.us), euBilling(h.eu) {
    // The organization's overview lives in the US region alone, even for the EU workspace, so
    // loading that workspace as the owner touches both regions.
    usBilling.setOverview(kOrg, demoOverview());
    usBilling.setWorkspaceBilling("w-render", demoWorkspaceBilling());
    usBilling.setWorkspaceBilling("w-design", demoWorkspaceBilling("w-design", "Design"));
    euBilling.setWorkspaceBilling("w-lab", demoWorkspaceBilling("w-lab", "Lab"));
  }

  BillingViewModel::Services services() {
    BillingViewModel::Services s;
    s.clients.session = h.httpSession();
    s.clients.baseUrl = h.baseUrl();
    s.opener = opener;
    s.webRoot = "https://quarro.test";
    // The lambda captures this harness, so the harness must outlive any model built from these
    // services. It notes the organization before answering, and reads prepaid when it runs, so a
    // test may change the answer between loads.
    s.readCredit = [this](OrchestratorClient,
                          std::string orgId) -> platform::dispatch::Async<std::optional<BillingCredit>> {
      creditAsked.push_back(orgId);
      co_return prepaid;
    };
    return s;
  }

  // Declared before the fakes because members are initialized in declaration order and both fakes
  // are built from its regions.
  TwoRegionsHarness h;
  testing::FakeBilling usBilling, euBilling;
  // Shared with each Services value handed out, so the addresses opened by any model built from
  // this harness end up in one list.
  std::shared_ptr<platform::ui::RecordingDesktopOpener> opener =
      std::make_shared<platform::ui::RecordingDesktopOpener>();
  std::optional<BillingCredit> prepaid;  // what the credit reader answers
  // Organization ids in the order asked; an empty list proves that the credit reader was not
  // called.
  std::vector<std::string> creditAsked;
};

}  // namespace quarro::app::billing_testing
