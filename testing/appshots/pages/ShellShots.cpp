// The sign-in screen a signed-out window shows, plain and with a sign-in error, and the workspace switcher
// open over the sidebar.
#include "AppShotFeatures.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "shell/Sidebar.hpp"
#include "shell/SignInScreen.hpp"

namespace quarro::testing::appshots {

namespace {

void addSwitcherShots(ShotRegistry& shots) {
  using Dot = app::WorkspaceOption::Dot;
  shots.add(
      {.name = "shell-switcher",
       .summary = "the workspace switcher open over the sidebar, with three organizations",
       .open =
           [](ShotContext&) {
             return [] {
               app::Sidebar side{
                   .selection = ui::Binding<app::AppTab>::constant(app::AppTab::workspace),
                   .groups = {{"org-1",
                               "Analytical Engines",
                               true,
                               {{"ws-1", "Render farm", Dot::running, "2 machines running"},
                                {"ws-2", "Archive", Dot::quiet, "Paused"}}},
                              {"org-2", "Difference Works", true, {}},
                              {"org-3", "Looms Ltd", false, {{"ws-3", "Lab", Dot::quiet, "No machines"}}}},
                   .switchRow = app::SwitchRowLabel{"Render farm", "Analytical Engines", Dot::running},
                   .activeWorkspaceId = "ws-1",
                   .currentOrgId = "org-1",
                   .orgHeading = "Analytical Engines",
                   .name = "Ada Lovelace",
                   .email = "ada@example.com"};
               return ui::HStack(0, ui::VAlign::center, ui::View(side), ui::Spacer());
             };
           },
       .prepare = [](ShotContext&, ui::HeadlessHost& h) { h->click(ui::Query::label("Render farm")); }});
}

}  // namespace

void addShellShots(ShotRegistry& shots, ShotFakes&) {
  addSwitcherShots(shots);
  shots.add({.name = "shell-sign-in",
             .summary = "the sign-in screen of a signed-out window",
             .open = [](ShotContext&) {
               return [] { return ui::View(app::SignInScreen{.siteRoot = "https://quarro.app"}); };
             }});
  shots.add({.name = "shell-sign-in-error",
             .summary = "the sign-in screen after a failed sign-in",
             .open = [](ShotContext&) {
               return [] {
                 return ui::View(app::SignInScreen{
                     .lastError = "The sign-in service did not answer. Check your connection and try again.",
                     .siteRoot = "https://quarro.app"});
               };
             }});
}

}  // namespace quarro::testing::appshots
