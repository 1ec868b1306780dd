// The organization pages: People with its dialogs, and the three organization state pages.
#include <memory>

#include <quarro/platform/dispatch/Task.hpp>
#include <quarro/testing/FakeOrgs.hpp>

#include "AppShotFeatures.hpp"
#include "orgs/AccessLostView.hpp"
#include "orgs/NoOrganizationView.hpp"
#include "orgs/NothingSharedView.hpp"
#include "orgs/PeopleScreen.hpp"

namespace quarro::testing::appshots {
namespace {

using nlohmann::json;
using platform::dispatch::Async;

class AccountSession : public app::SignedInSession {
 public:
  explicit AccountSession(std::string token) : token_(std::move(token)) {}
  Async<std::optional<std::string>> validAccessToken() override { co_return token_; }

 private:
  std::string token_;
};

class QuietMachines : public app::MachineActivity {
 public:
  std::vector<app::Machine> machines(const std::string& workspaceId) const override {
    if (workspaceId != "ws-render") return {};
    app::Machine m;
    m.status = "running";
    m.attachedBy = "user-grace";
    return {m};
  }
};

// The organizations model of one rendering, signed in as the account, with the people of its organization.
struct OrgsPageModels {
  std::unique_ptr<platform::net::HttpClient> http;
  std::shared_ptr<AccountSession> session;
  std::unique_ptr<app::OrgsViewModel> orgs;
  QuietMachines machines;
};

std::shared_ptr<OrgsPageModels> loadModels(ShotContext& c) {
  auto m = std::make_shared<OrgsPageModels>();
  m->http = std::make_unique<platform::net::HttpClient>(c.main.executor());
  m->session = std::make_shared<AccountSession>(c.account().token);
  app::OrgsViewModel::Services services;
  services.clock = &c.clock;
  services.defaults = nullptr;
  static platform::defaults::DefaultsStore scratch;  // the choice of organization stays in memory
  services.defaults = &scratch;
  services.session = app::urlSession(*m->http);
  auto base = c.fakes.orchestrator.baseUrl();
  services.baseUrl = [base](std::optional<std::string_view>) { return base; };
  m->orgs = std::make_unique<app::OrgsViewModel>(services);
  auto* orgs = m->orgs.get();
  auto orgId = c.account().orgId;
  platform::dispatch::spawn(c.main.executor(), [orgs, session = m->session, orgId]() -> Async<void> {
    co_await orgs->load(session);
    co_await orgs->loadPeople(orgId);
  });
  return m;
}

std::vector<app::WorkspaceRef> workspaces() {
  return {{"ws-render", "Render farm"}, {"ws-design", "Design studio"}};
}

std::function<ui::View()> peoplePage(ShotContext& c) {
  auto m = loadModels(c);
  auto orgId = c.account().orgId;
  auto executor = c.main.executor();
  return [m, orgId, executor] {
    auto org = m->orgs->org(orgId);
    if (!org) return ui::View();
    return ui::View(app::PeopleScreen{m->session, m->orgs.get(), &m->machines, *org, workspaces(),
                                      std::string("ws-render"), executor});
  };
}

void seed(ShotFakes& fakes) {
  static std::vector<std::unique_ptr<FakeOrgs>> kept;  // the routes live as long as the fakes
  auto& orgs = *kept.emplace_back(std::make_unique<FakeOrgs>(fakes.orchestrator));
  auto& a = fakes.account;
  orgs.addOrg({{"id", a.orgId},
               {"name", a.orgName},
               {"role", "owner"},
               {"workspaces", 2},
               {"people", 4},
               {"owners", json::array({{{"sub", a.userId}, {"name", a.name}, {"email", a.email}},
                                       {{"sub", "user-charles"}, {"name", "Charles Babbage"}}})}});
  orgs.addOrg({{"id", "org-ada"}, {"name", "Ada's studio"}, {"role", "owner"}, {"signup", true}});
  orgs.addPerson(a.orgId, {{"sub", "user-grace"},
                           {"name", "Grace Hopper"},
                           {"email", "grace@example.com"},
                           {"role", "member"},
                           {"workspaces", json::array({{{"id", "ws-render"}, {"name", "Render farm"}}})}});
  orgs.addPerson(a.orgId,
                 {{"sub", a.userId}, {"name", a.name}, {"email", a.email}, {"role", "owner"}, {"you", true}});
  orgs.addPerson(a.orgId, {{"sub", "user-charles"},
                           {"name", "Charles Babbage"},
                           {"email", "charles@example.com"},
                           {"role", "owner"}});
  orgs.addPerson(a.orgId, {{"sub", "user-alan"},
                           {"name", ""},
                           {"email", "alan@example.com"},
                           {"role", "member"},
                           {"workspaces", json::array()}});
  orgs.addInvitation(a.orgId,
                     {{"id", "inv-1"},
                      {"email", "katherine@example.com"},
                      {"role", "member"},
                      {"workspaces", json::array({{{"id", "ws-design"}, {"name", "Design studio"}}})},
                      {"invited_by", {{"sub", a.userId}, {"name", a.name}}}});
  orgs.addInvitation(a.orgId, {{"id", "inv-2"},
                               {"email", "dorothy@example.com"},
                               {"role", "owner"},
                               {"invited_via", "claude"},
                               {"invited_by", {{"sub", "user-charles"}, {"name", "Charles Babbage"}}}});
  orgs.setBillingOverview(
      {{"payment_method", {{"brand", "visa"}, {"last4", "4242"}}}, {"org", {{"card_added_by_you", true}}}});
}

void clickMore(ui::HeadlessHost& h, const std::string& who) {
  for (auto& n : h->findAll(ui::Query::label("More")))
    if (n.accessibilityValue == who) {
      ui::Point p{n.frame.x + n.frame.width / 2, n.frame.y + n.frame.height / 2};
      h->handle(ui::MouseDown{p});
      h->handle(ui::MouseUp{p});
      h.settle();
      return;
    }
}

}  // namespace

void addOrgsShots(ShotRegistry& shots, ShotFakes& fakes) {
  seed(fakes);
  shots.add(
      {.name = "orgs-people",
       .summary = "People: everybody in the organization, the invitations and the organization's actions",
       .open = peoplePage});
  shots.add({.name = "orgs-invite-dialog",
             .summary = "the invite dialog over People, the open workspace ticked",
             .open = peoplePage,
             .prepare = [](ShotContext&, ui::HeadlessHost& h) { h->click(ui::Query::text("Invite")); }});
  shots.add({.name = "orgs-workspaces-dialog",
             .summary = "what a member can use, over People",
             .open = peoplePage,
             .prepare = [](ShotContext&, ui::HeadlessHost& h) {
               clickMore(h, "Grace Hopper");
               h->click(ui::Query::text("Workspaces\u2026"));
             }});
  shots.add({.name = "orgs-remove-dialog",
             .summary = "removing a member who still runs a machine, over People",
             .open = peoplePage,
             .prepare = [](ShotContext&, ui::HeadlessHost& h) {
               clickMore(h, "Grace Hopper");
               h->click(ui::Query::text("Remove from Analytical Engines"));
             }});
  shots.add({.name = "orgs-transfer-dialog",
             .summary = "handing the organization to someone else, with the card on file",
             .open = peoplePage,
             .prepare = [](ShotContext&, ui::HeadlessHost& h) { h->click(ui::Query::text("Transfer")); }});
  shots.add({.name = "orgs-no-organization",
             .summary = "the page of a user in no organization, with the create form",
             .open = [](ShotContext&) {
               return [] {
                 return ui::View(app::NoOrganizationView{false, std::nullopt, [] {}, [](std::string) {}});
               };
             }});
  shots.add({.name = "orgs-access-lost",
             .summary = "the page standing in for a workspace the user was taken out of",
             .open = [](ShotContext& c) {
               auto org = c.account().orgName;
               return [org] { return ui::View(app::AccessLostView{"Render farm", org}); };
             }});
  shots.add({.name = "orgs-nothing-shared",
             .summary = "a member's page while nothing in the organization is shared with them",
             .open = [](ShotContext& c) {
               auto org = c.account().orgName;
               return [org] {
                 return ui::View(app::NothingSharedView{org, {{"user-charles", "Charles Babbage", ""}}});
               };
             }});
}

}  // namespace quarro::testing::appshots
