// Renders every organization page and dialog at 1280x800 in light and dark, against the fake orchestrator,
// into build/.../showcase/orgs-<name>-{light,dark}.png for looking at.
#include <filesystem>

#include "OrgsTestSupport.hpp"
#include "design/Palette.hpp"
#include "orgs/AccessLostView.hpp"
#include "orgs/DeleteAccountDialog.hpp"
#include "orgs/DimmedOverlay.hpp"
#include "orgs/NewOrganizationDialog.hpp"
#include "orgs/NoOrganizationView.hpp"
#include "orgs/NothingSharedView.hpp"
#include "orgs/PeopleScreen.hpp"
#include "orgs/WhoCanUseDialog.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"

namespace quarro::app {
namespace {

using namespace orgs_testing;
using namespace platform::ui;

// Walks a table of shots and, for each one in both appearances, builds a harness, loads the model,
// hosts the page, opens a dialog if needed and writes a picture. Pages that need the model read it
// by reference, while the standalone dialogs and state pages get fixed values. Requests travel
// over sockets, so drawing and waiting have to alternate before a picture is taken. This class
// supplies an empty machine list, which keeps machines out of the people page.
class NoMachines : public MachineActivity {
 public:
  std::vector<Machine> machines(const std::string&) const override { return {}; }
};

// One picture to take. An empty prepare means the page is photographed as it first appears, and
// otherwise it runs after the page has settled.
struct Shot {
  std::string name;
  std::function<View(OrgsViewModel&, NoMachines&)> page;
  std::function<void(HeadlessHost&)> prepare;  // opens a dialog
};

// The harness must be the one whose session loaded the model, because the page gets its session
// and main executor from there. If Acme is not in the list, an empty record is shown instead of
// failing here.
View peoplePage(OrgsViewModel& m, NoMachines& machines, OrgsHarness& h) {
  return View(PeopleScreen{h.session,
                           &m,
                           &machines,
                           m.org(kAcme).value_or(Org{}),
                           {{"w-render", "Render farm"}, {"w-design", "Design"}},
                           std::string("w-render"),
                           h.main});
}

// Gives a standalone dialog the dimmed backdrop it has in the app, over a plain rectangle, and
// caps its width at 440. The dialog is captured by value because the builder may run after this
// function has returned.
View overPage(View dialog) {
  return withDimmedOverlay(
      Rectangle().fill(Palette::standard().base100).fill(), true, [] {},
      [dialog] { return dialog.maxWidth(440); });
}

TEST(OrgsShowcase, RendersInLightAndDark) {
  auto folder = std::filesystem::path(QUARRO_BINARY_DIR) / "showcase";
  std::filesystem::create_directories(folder);
  auto clickMore = [](HeadlessHost& host, const std::string& who) {
    // The rows share the label "More", so the accessibility value tells whose button it is. The
    // press goes to the centre of its frame, and the settle lets the menu appear before the caller
    // clicks an entry by its text.
    for (auto& n : host->findAll(Query::label("More")))
      if (n.accessibilityValue == who) {
        Point p{n.frame.x + n.frame.width / 2, n.frame.y + n.frame.height / 2};
        host->handle(MouseDown{p});
        host->handle(MouseUp{p});
        host.settle();
      }
  };
  WorkspacePeople who;
  who.owners = {{"u-me", "Ada Quill", "ada@acme.test", OrgRole::owner, true, true}};
  who.members = {{"u-bea", "Bea Lund", "bea@acme.test", OrgRole::member, false, true},
                 {"u-dee", "", "dee@acme.test", OrgRole::member, false, false}};
  // The table is built once, but each picture has its own harness. The page functions capture this
  // pointer by reference and so read whichever harness the loop has set, which must happen before
  // a page is built.
  OrgsHarness* current = nullptr;
  std::vector<Shot> shots{
      {"people", [&](auto& m, auto& mc) { return peoplePage(m, mc, *current); }, {}},
      {"invite", [&](auto& m, auto& mc) { return peoplePage(m, mc, *current); },
       [](HeadlessHost& host) { host->click(Query::text("Invite")); }},
      {"person-workspaces", [&](auto& m, auto& mc) { return peoplePage(m, mc, *current); },
       [&](HeadlessHost& host) {
         clickMore(host, "Bea Lund");
         host->click(Query::text("Workspaces\u2026"));
       }},
      {"remove-person", [&](auto& m, auto& mc) { return peoplePage(m, mc, *current); },
       [&](HeadlessHost& host) {
         clickMore(host, "Bea Lund");
         host->click(Query::text("Remove from Acme"));
       }},
      {"rename", [&](auto& m, auto& mc) { return peoplePage(m, mc, *current); },
       [](HeadlessHost& host) { host->click(Query::text("Rename")); }},
      {"transfer", [&](auto& m, auto& mc) { return peoplePage(m, mc, *current); },
       [](HeadlessHost& host) { host->click(Query::text("Transfer")); }},
      {"leave", [&](auto& m, auto& mc) { return peoplePage(m, mc, *current); },
       [](HeadlessHost& host) { host->click(Query::text("Leave")); }},
      {"new-organization",
       [](auto&, auto&) {
         return overPage(NewOrganizationDialog{false, std::nullopt, [] {}, [] {}, [](std::string) {}});
       },
       {}},
      {"who-can-use",
       [&](auto&, auto&) {
         return overPage(WhoCanUseDialog{"Render farm", "Acme", LoadState<WorkspacePeople>::loaded(who),
                                         false, std::nullopt, [] {}, [](std::vector<std::string>) {}});
       },
       {}},
      {"delete-account",
       [](auto&, auto&) {
         return overPage(DeleteAccountDialog{
             {"Home goes with its workspaces, machines and disks: nobody else is in it.",
              "You are taken out of Acme. Its workspaces stay, and so does what you started there."},
             "Acme's owners get an email saying you are no longer in it.",
             false,
             std::nullopt,
             [] {},
             [] {}});
       },
       {}},
      {"no-organization",
       [](auto&, auto&) {
         return View(NoOrganizationView{false, "Give the organization a name.", [] {}, [](std::string) {}});
       },
       {}},
      {"access-lost",
       [](auto&, auto&) {
         return View(AccessLostView{"Render farm", "Acme"});
       },
       {}},
      {"nothing-shared",
       [](auto&, auto&) {
         return View(NothingSharedView{"Acme", {{"u1", "Cal Reyes", ""}, {"u2", "", "fay@acme.test"}}});
       },
       {}},
  };
  for (auto& shot : shots) {
    for (auto [appearance, suffix] :
         {std::pair{Appearance::light, "light"}, std::pair{Appearance::dark, "dark"}}) {
      // A new harness for each appearance keeps an open dialog or a changed model from reaching
      // the next picture.
      OrgsHarness h;
      current = &h;
      seedAcme(h.usOrgs);
      h.usOrgs.setBillingOverview({{"payment_method", {{"brand", "visa"}, {"last4", "4242"}}},
                                   {"org", {{"card_added_by_you", true}}}});
      OrgsViewModel m(h.services());
      NoMachines machines;
      // The load finishes before the host exists, so the first build already finds Acme in the
      // list.
      h.run(m.load(h.session));
      HeadlessHost host(
          h.main, h.clock, [&] { return shot.page(m, machines).modifier(paletteTheme()); }, {1280, 800},
          appearance);
      auto settle = [&] {
        // The condition is never true, so each pass waits out its 15 ms, about 90 ms in all. That
        // gives replies time to arrive, and the settle in the next pass draws what they changed.
        // The last settle after the loop covers the final wait.
        for (int i = 0; i < 6; ++i) {
          host.settle();
          h.drive([] { return false; }, std::chrono::milliseconds{15});
        }
        host.settle();
      };
      settle();
      if (shot.prepare) {
        shot.prepare(host);
        settle();
      }
      auto file = folder / ("orgs-" + shot.name + "-" + suffix + ".png");
      EXPECT_TRUE(host->writePng(file.string())) << shot.name;
      // The size is a coarse sign that something was drawn. The picture is not compared with a
      // stored one, so judging its looks is left to the reader.
      EXPECT_GT(std::filesystem::file_size(file), 5'000u) << shot.name;
    }
  }
}

}  // namespace
}  // namespace quarro::app
