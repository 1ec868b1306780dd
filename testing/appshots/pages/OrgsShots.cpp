// The organization pages: People as an owner and as a member with its dialogs, the dialog that chooses who
// can use a workspace, and the three organization state pages.
#include <memory>

#include "quarro/platform/dispatch/Task.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/testing/FakeOrgs.hpp"

#include "AppShotFeatures.hpp"
#include "orgs/AccessLostView.hpp"
#include "orgs/DimmedOverlay.hpp"
#include "orgs/InviteDialog.hpp"
#include "orgs/NoOrganizationView.hpp"
#include "orgs/NothingSharedView.hpp"
#include "orgs/PeopleScreen.hpp"
#include "orgs/RenameOrgDialog.hpp"
#include "orgs/WhoCanUseDialog.hpp"

namespace quarro::testing::appshots {
namespace {

using nlohmann::json;
using platform::dispatch::Async;

// The unnamed namespace keeps this class local to the file, so it does not clash with the class of
// the same name on the Machines page. It returns the same token on each call and never an empty
// optional.
class AccountSession : public app::SignedInSession {
 public:
  explicit AccountSession(std::string token) : token_(std::move(token)) {}
  Async<std::optional<std::string>> validAccessToken() override { co_return token_; }

 private:
  std::string token_;
};

// Reports who is attached to what without a machines model behind it. One running machine is
// enough for the remove dialog to have something to warn about.
class QuietMachines : public app::MachineActivity {
 public:
  std::vector<app::Machine> machines(const std::string& workspaceId) const override {
    // Any other workspace gets an empty list, so nobody counts as running a machine there.
    if (workspaceId != "ws-render") return {};
    app::Machine m;
    m.status = "running";
    // Has to equal the "sub" under which seed adds Grace Hopper. With another id the remove dialog
    // would no longer find a machine of hers.
    m.attachedBy = "user-grace";
    return {m};
  }
};

// The organizations model of one rendering, signed in as the account, with the people of its organization.
struct OrgsPageModels {
  // Declared first and so destroyed last, after the organizations model whose url session is made
  // from it.
  std::unique_ptr<platform::net::HttpClient> http;
  std::shared_ptr<AccountSession> session;
  std::unique_ptr<app::OrgsViewModel> orgs;
  // The screen receives the address of this member, which stays valid as long as the shared struct
  // does.
  QuietMachines machines;
};

// An organization the account is a member of, and one of its own without workspaces, served under this
// prefix of the fake so that the other pages' organization list stays as it is.
constexpr const char* otherOrgsPrefix = "/orgs-shots";
// These ids tie the routes in seedOtherOrgs to the pages that open them; both sides use the
// constants, so the paths and the lookups cannot drift apart.
constexpr const char* guildId = "org-guild";
constexpr const char* emptyId = "org-empty";
constexpr const char* lockedId = "org-locked";

// Builds the models of one rendering and starts reading the organizations, then the people of
// orgId. An empty prefix reads the organizations added in seed; otherOrgsPrefix reads the fixed
// answers of seedOtherOrgs.
std::shared_ptr<OrgsPageModels> loadModels(ShotContext& c, std::string orgId, std::string prefix) {
  auto m = std::make_shared<OrgsPageModels>();
  m->http = std::make_unique<platform::net::HttpClient>(c.main.executor());
  m->session = std::make_shared<AccountSession>(c.account().token);
  app::OrgsViewModel::Services services;
  services.clock = c.clock;
  // Being static, it is created on the first call, outlives the models of each rendering and is
  // reused by the later ones.
  static platform::defaults::DefaultsStore scratch;  // the choice of organization stays in memory
  services.defaults = scratch;
  services.clients.session = app::urlSession(*m->http);
  // With "/orgs-shots" as the prefix, a request for "/v1/orgs" arrives as "/orgs-shots/v1/orgs".
  // With an empty prefix the address is the fake's own.
  auto base = c.fakes.orchestrator.baseUrl() + prefix;
  services.clients.baseUrl = [base](std::optional<std::string_view>) { return base; };
  m->orgs = std::make_unique<app::OrgsViewModel>(services);
  // The coroutine gets a plain pointer and does not keep the model alive, so the returned models
  // must be held until both loads are done. The page function holds them.
  auto* orgs = m->orgs.get();
  platform::dispatch::spawn(c.main.executor(), [orgs, session = m->session, orgId]() -> Async<void> {
    // Awaited before the people are asked for, so the organizations have been read by then. The
    // two run one after the other, not side by side.
    co_await orgs->load(session);
    co_await orgs->loadPeople(orgId);
  });
  return m;
}

// The first entry counts as the open workspace in peoplePageOf, so the order decides which box the
// invite dialog ticks: Render farm. The ids are the ones seed uses for people and invitations.
std::vector<app::WorkspaceRef> workspaces() {
  return {{"ws-render", "Render farm"}, {"ws-design", "Design studio"}};
}

// The returned function shares ownership of the models and copies the rest, so it can be called
// again after the context is gone, each time over the same state.
std::function<ui::View()> peoplePageOf(ShotContext& c, std::string orgId, std::string prefix,
                                       std::vector<app::WorkspaceRef> listed) {
  auto m = loadModels(c, orgId, std::move(prefix));
  app::ServiceRef<platform::dispatch::MainExecutor> main = c.main;
  return [m, orgId, listed, main] {
    // Looked up anew on each call, because the list may not have arrived when the page is first
    // built. Until it has, or if the id is unknown, the page is an empty view.
    auto org = m->orgs->org(orgId);
    if (!org) return ui::View();
    std::optional<std::string> active;
    // Guarded because front() on an empty vector is undefined. The organizations opened with no
    // workspaces leave active unset.
    if (!listed.empty()) active = listed.front().id;
    return ui::View(app::PeopleScreen{m->session, m->orgs.get(), &m->machines, *org, listed, active, main});
  };
}

std::function<ui::View()> peoplePage(ShotContext& c) {
  return peoplePageOf(c, c.account().orgId, "", workspaces());
}

// A dialog over an empty page, for the dialogs other pages present.
ui::View overBlankPage(ui::View dialog) {
  // The dialog is captured by copy, since the inner function may run after this one has returned.
  // The overlay is shown from the start, dismissing it does nothing, and the card is held to a
  // width of 440.
  return app::withDimmedOverlay(
      ui::Spacer(), true, [] {}, [dialog] { return dialog.maxWidth(440); });
}

// Sets up the account's own organization with people in each condition the page shows: the user,
// another owner, a member with a workspace and a member without. The second owner is what lets the
// user leave or hand over.
void seed(ShotFakes& fakes) {
  auto& orgs = fakes.add<FakeOrgs>(fakes.orchestrator);
  auto& a = fakes.account;
  // The counts are written by hand and must follow the rest: 2 workspaces as in workspaces(), 4
  // people as in the four addPerson calls below, and the two owners among them.
  orgs.addOrg({{"id", a.orgId},
               {"name", a.orgName},
               {"role", "owner"},
               {"workspaces", 2},
               {"people", 4},
               {"owners", json::array({{{"sub", a.userId}, {"name", a.name}, {"email", a.email}},
                                       {{"sub", "user-charles"}, {"name", "Charles Babbage"}}})}});
  orgs.addOrg({{"id", "org-ada"}, {"name", "Ada's studio"}, {"role", "owner"}, {"signup", true}});
  // The shots find this row by the name and match her machine by the id, so changing either breaks
  // the menu, workspaces and remove shots.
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
  // An empty name leaves the email as the only thing to tell the row by, and the empty list means
  // nothing is shared with this member yet.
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
                      {"invited_by", {{"sub", a.userId}, {"name", a.name}}},
                      {"created_at", "2025-12-29T09:00:00Z"}});
  // Differs from the first invitation in three ways the row can show: it is for an owner, it lists
  // no workspaces, and it carries the means by which it was sent.
  orgs.addInvitation(a.orgId, {{"id", "inv-2"},
                               {"email", "dorothy@example.com"},
                               {"role", "owner"},
                               {"invited_via", "claude"},
                               {"invited_by", {{"sub", "user-charles"}, {"name", "Charles Babbage"}}},
                               {"created_at", "2025-12-31T20:00:00Z"}});
  // The transfer dialog mentions the card on file because of this answer, and the flag marks the
  // card as added by the user.
  orgs.setBillingOverview(
      {{"payment_method", {{"brand", "visa"}, {"last4", "4242"}}}, {"org", {{"card_added_by_you", true}}}});
}

// The organizations under the prefix, answered as they stand.
void seedOtherOrgs(ShotFakes& fakes) {
  // Answers with fixed text instead of a fake that keeps state, so an action taken on one of these
  // organizations would not show up in a later read.
  auto& a = fakes.account;
  auto& o = fakes.orchestrator;
  const std::string p = otherOrgsPrefix;
  auto reply = [](json body) { return Reply{200, {{"Content-Type", "application/json"}}, body.dump()}; };
  // Used as it stands for the owners list and the invitation's sender, and copied below before a
  // role is added.
  json charles = {{"sub", "user-charles"}, {"name", "Charles Babbage"}, {"email", "charles@example.com"}};
  // The two people counted here are the founder and the user in the guild's people answer.
  // json::array is spelled out because plain braces round a single object can be taken for the
  // object itself instead of a list of one.
  json guild = {{"id", guildId}, {"name", "Difference Guild"},      {"role", "member"}, {"workspaces", 1},
                {"people", 2},   {"owners", json::array({charles})}};
  // Having 0 workspaces is what opens the way to the delete dialog. The name is typed by that shot
  // and has to match it letter for letter.
  json empty = {
      {"id", emptyId}, {"name", "Side project"}, {"role", "owner"}, {"workspaces", 0}, {"people", 2}};
  json locked = {{"id", lockedId}, {"name", "Locked room"}, {"role", "owner"}, {"workspaces", 0}};
  o.route("GET", p + "/v1/orgs", reply({{"orgs", {guild, empty, locked}}}));
  // The list above still names this organization, so the page can find it and draw itself; only
  // its people fail. Were the list to fail as well, peoplePageOf would return an empty view
  // instead of the error.
  o.route("GET", p + "/v1/orgs/" + lockedId + "/people", Reply{503, {}, {}});
  json me = {{"sub", a.userId}, {"name", a.name}, {"email", a.email}, {"you", true}};
  // A copy, so that the role and workspaces set here do not reach the shared "me", which becomes
  // an owner in the other organization below.
  json guildMe = me;
  guildMe["role"] = "member";
  guildMe["workspaces"] = json::array({{{"id", "ws-engine"}, {"name", "Engine drawings"}}});
  json founder = charles;
  founder["role"] = "owner";
  founder["signup_creator"] = true;
  // The answer includes an invitation although the reader is a member. The member shot shows none,
  // so leaving it out is up to the page and not to the data.
  o.route("GET", p + "/v1/orgs/" + guildId + "/people",
          reply({{"role", "member"},
                 {"people", {founder, guildMe}},
                 {"invitations",
                  {{{"id", "inv-3"},
                    {"email", "mary@example.com"},
                    {"role", "member"},
                    {"workspaces", json::array()},
                    {"invited_by", charles}}}}}));
  json emptyMe = me;
  emptyMe["role"] = "owner";
  // Two people, matching the count in the list, with the user as the only owner.
  o.route("GET", p + "/v1/orgs/" + emptyId + "/people",
          reply({{"role", "owner"},
                 {"people",
                  {emptyMe,
                   {{"sub", "user-grace"},
                    {"name", "Grace Hopper"},
                    {"email", "grace@example.com"},
                    {"role", "member"},
                    {"workspaces", json::array()}}}},
                 {"invitations", json::array()}}));
}

// The row buttons share the label "More" and carry the person's name as their accessibility value,
// which is what picks the row. If nobody has that name, nothing is clicked and the page stays as
// it was.
void clickMore(ui::HeadlessHost& h, const std::string& who) {
  for (auto& n : h->findAll(ui::Query::label("More")))
    if (n.accessibilityValue == who) {
      ui::Point p{n.frame.x + n.frame.width / 2, n.frame.y + n.frame.height / 2};
      h->handle(ui::MouseDown{p});
      h->handle(ui::MouseUp{p});
      h.settle();
      // Stops at the first match. After the press the remaining nodes describe a layout that may
      // have changed.
      return;
    }
}

// Scrolls the page to its end, then clicks the button titled `title` there.
void scrollDown(ui::HeadlessHost& h, const std::string& title) {
  // The wheel event is placed at (640, 400), which has to lie over the scrolling area. The
  // distance of 2000 is a fixed amount, so a page with more than that below the fold would need a
  // larger one.
  h->handle(ui::MouseWheel{{640, 400}, 0, -2000, true});
  // The button's position changes with the scroll, so it is looked up only after the layout has
  // come to rest.
  h.settle();
  h->click(ui::Query::text(title));
}

}  // namespace

// Both sets of organizations are in place before any shot is registered. The open functions run
// later and build either the full page over its own models or a single dialog with its state
// passed in.
void addOrgsShots(ShotRegistry& shots, ShotFakes& fakes) {
  seed(fakes);
  seedOtherOrgs(fakes);
  shots.add(
      {.name = "orgs-people",
       .summary = "People: everybody in the organization, the invitations and the organization's actions",
       .open = peoplePage,
       .height = ShotPage::Height::content});
  // The workspace listed here is the one the guild's people answer gives the user, under the same
  // id and name.
  shots.add({.name = "orgs-people-member",
             .summary = "People as a member: no invite, no row menus, no invitations, only Leave",
             .open = [](ShotContext& c) {
               return peoplePageOf(c, guildId, otherOrgsPrefix, {{"ws-engine", "Engine drawings"}});
             }});
  // The organization's people route answers 503. No workspaces are listed, so none is active
  // either.
  shots.add({.name = "orgs-people-error",
             .summary = "People when the people of the organization could not be read, with Retry",
             .open = [](ShotContext& c) { return peoplePageOf(c, lockedId, otherOrgsPrefix, {}); }});
  // The ticked workspace is the active one, which is the first entry of workspaces().
  shots.add({.name = "orgs-invite-dialog",
             .summary = "the invite dialog over People, the open workspace ticked",
             .open = peoplePage,
             .prepare = [](ShotContext&, ui::HeadlessHost& h) { h->click(ui::Query::text("Invite")); }});
  shots.add({.name = "orgs-person-menu",
             .summary = "the menu of a member's row on People",
             .open = peoplePage,
             .prepare = [](ShotContext&, ui::HeadlessHost& h) { clickMore(h, "Grace Hopper"); }});
  shots.add({.name = "orgs-workspaces-dialog",
             .summary = "what a member can use, over People",
             .open = peoplePage,
             .prepare = [](ShotContext&, ui::HeadlessHost& h) {
               // Opens the row's menu and waits for it, so the item can be clicked next. The
               // item's title ends in the single ellipsis character; three dots would not match.
               clickMore(h, "Grace Hopper");
               h->click(ui::Query::text("Workspaces\u2026"));
             }});
  shots.add({.name = "orgs-remove-dialog",
             .summary = "removing a member who still runs a machine, over People",
             .open = peoplePage,
             .prepare = [](ShotContext&, ui::HeadlessHost& h) {
               clickMore(h, "Grace Hopper");
               // The title contains the organization's name as plain text, so it matches only
               // while the fake account's orgName is "Analytical Engines".
               h->click(ui::Query::text("Remove from Analytical Engines"));
             }});
  shots.add({.name = "orgs-transfer-dialog",
             .summary = "handing the organization to someone else, with the card on file",
             .open = peoplePage,
             .prepare = [](ShotContext&, ui::HeadlessHost& h) { h->click(ui::Query::text("Transfer")); }});
  shots.add({.name = "orgs-rename-dialog",
             .summary = "renaming the organization, over People",
             .open = peoplePage,
             .prepare = [](ShotContext&, ui::HeadlessHost& h) { h->click(ui::Query::text("Rename")); }});
  // The card's error line and its busy primary button, shown as the presenter hands them in.
  shots.add({.name = "orgs-rename-dialog-error",
             .summary = "renaming the organization after the orchestrator refused the name: the error line",
             .open = [](ShotContext& c) {
               // The name and id are copied into the function, so it needs nothing from the
               // context later. No model is loaded and no request is made: the error is simply
               // handed to the dialog, with busy left false.
               return [org = app::Org{.id = c.account().orgId, .name = c.account().orgName}] {
                 return overBlankPage(app::RenameOrgDialog{
                     org, false, "An organization with that name already exists. Pick another name."});
               };
             }});
  shots.add({.name = "orgs-rename-dialog-busy",
             .summary = "renaming the organization while the request is under way: the primary disabled",
             .open = [](ShotContext& c) {
               return [org = app::Org{.id = c.account().orgId, .name = c.account().orgName}] {
                 // Busy is the second field. The error is left out and takes its default, so the
                 // card shows no error line.
                 return overBlankPage(app::RenameOrgDialog{org, true});
               };
             }});
  shots.add(
      {.name = "orgs-invite-dialog-error",
       .summary = "the invite dialog after the invitation was refused: the error line above the buttons",
       .open =
           [](ShotContext& c) {
             return [orgName = c.account().orgName] {
               // The fields are named and must stay in the order the dialog declares them. The
               // preselected id has to be one of the workspaces listed just above it.
               return overBlankPage(app::InviteDialog{
                   .orgName = orgName,
                   .workspaces = {{"ws-render", "Render farm"}, {"ws-design", "Design studio"}},
                   .preselected = "ws-render",
                   .error = "grace@example.com is already in Analytical Engines."});
             };
           },
       .prepare =
           [](ShotContext&, ui::HeadlessHost& h) {
             // The click focuses the field before typing. The address is the one the error line
             // names, so the two read as one refused attempt.
             h->click(ui::Query::role("textField"));
             h->typeText("grace@example.com");
           }});
  // The button is out of reach until the page is scrolled, hence scrollDown and not a plain click.
  // Charles Babbage being an owner too is what makes leaving possible.
  shots.add({.name = "orgs-leave-dialog",
             .summary = "leaving an organization the user owns with another owner, over People",
             .open = peoplePage,
             .prepare = [](ShotContext&, ui::HeadlessHost& h) { scrollDown(h, "Leave"); }});
  shots.add({.name = "orgs-delete-dialog",
             .summary = "deleting an organization without workspaces, its name typed",
             .open = [](ShotContext& c) { return peoplePageOf(c, emptyId, otherOrgsPrefix, {}); },
             .prepare =
                 [](ShotContext&, ui::HeadlessHost& h) {
                   h->click(ui::Query::text("Delete"));
                   // The field for the name belongs to the dialog and cannot be found before the
                   // dialog has been laid out.
                   h.settle();
                   h->click(ui::Query::role("textField"));
                   h->typeText("Side project");
                 }});
  shots.add({.name = "orgs-who-can-use-dialog",
             .summary = "choosing the members who can use a workspace",
             .open = [](ShotContext& c) {
               auto a = c.account();
               app::WorkspacePeople people;
               // The last two fields differ per person: the first of them is true for the user
               // alone, the second for those who can use the workspace. Owners have it set, Grace
               // Hopper has it, and the member without a name does not, as in seed.
               people.owners = {{a.userId, a.name, a.email, app::OrgRole::owner, true, true},
                                {"user-charles", "Charles Babbage", "charles@example.com",
                                 app::OrgRole::owner, false, true}};
               people.members = {
                   {"user-grace", "Grace Hopper", "grace@example.com", app::OrgRole::member, false, true},
                   {"user-alan", "", "alan@example.com", app::OrgRole::member, false, false}};
               // People and name are captured by copy, so each rebuild of the view starts from the
               // same loaded state.
               return [people, org = a.orgName] {
                 return overBlankPage(app::WhoCanUseDialog{
                     "Render farm", org, app::LoadState<app::WorkspacePeople>::loaded(people), false,
                     std::nullopt, [] {}, [](std::vector<std::string>) {}});
               };
             }});
  shots.add({.name = "orgs-who-can-use-loading",
             .summary = "the who-can-use dialog while the workspace's people are read",
             .open = [](ShotContext& c) {
               // The same dialog with a loading state in place of the people. Nothing ever
               // completes it, so the picture does not depend on timing.
               return [org = c.account().orgName] {
                 return overBlankPage(
                     app::WhoCanUseDialog{"Render farm", org, app::LoadState<app::WorkspacePeople>::loading(),
                                          false, std::nullopt, [] {}, [](std::vector<std::string>) {}});
               };
             }});
  shots.add({.name = "orgs-no-organization",
             .summary = "the page of a user in no organization, with the create form",
             .open = [](ShotContext&) {
               // Needs no account, so the context is left unnamed. The empty optional means no
               // error, and both handlers do nothing.
               return [] {
                 return ui::View(app::NoOrganizationView{false, std::nullopt, [] {}, [](std::string) {}});
               };
             }});
  shots.add({.name = "orgs-no-organization-error",
             .summary = "the create form after the name was refused",
             .open = [](ShotContext&) {
               return [] {
                 // Only the second field differs from the shot before: with a text in it, the form
                 // shows the refusal.
                 return ui::View(app::NoOrganizationView{false, std::string("Give the organization a name."),
                                                         [] {}, [](std::string) {}});
               };
             }});
  shots.add({.name = "orgs-access-lost",
             .summary = "the page standing in for a workspace the user was taken out of",
             .open = [](ShotContext& c) {
               // Copied out first, so that the view function holds its own string.
               auto org = c.account().orgName;
               return [org] { return ui::View(app::AccessLostView{"Render farm", org}); };
             }});
  shots.add({.name = "orgs-nothing-shared",
             .summary = "a member's page while nothing in the organization is shared with them",
             .open = [](ShotContext& c) {
               auto org = c.account().orgName;
               return [org] {
                 // The one person listed is an owner with an empty email, so only the name is
                 // there to show whom to ask.
                 return ui::View(app::NothingSharedView{org, {{"user-charles", "Charles Babbage", ""}}});
               };
             }});
}

}  // namespace quarro::testing::appshots
