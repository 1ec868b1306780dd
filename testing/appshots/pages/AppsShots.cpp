// The setup steps of a workspace's applications: the checklist in two phases, the notice about
// applications that are not saved yet, the show-setup button and an error strip; the log of a failed install.
#include <vector>

#include <quarro/platform/ui/Builders.hpp>

#include "AppShotFeatures.hpp"
#include "apps/AppLogView.hpp"
#include "apps/AppsCatalogView.hpp"
#include "apps/ChecklistCard.hpp"
#include "design/Palette.hpp"

namespace quarro::testing::appshots {
namespace {

using namespace platform::ui;
using Phase = app::AppsChecklist::Phase;

app::AppsChecklist phases(Phase install, Phase save, Phase attach) {
  app::AppsChecklist c;
  c.install = install;
  c.save = save;
  c.attach = attach;
  return c;
}

View setupPage() {
  std::vector<View> column{
      app::ChecklistCard{phases(Phase::done, Phase::active, Phase::later), 4, std::nullopt, std::nullopt,
                         [] {}, [] {}, [] {}},
      app::ChecklistCard{phases(Phase::working, Phase::done, Phase::active), 5, 4, std::nullopt, [] {}, [] {},
                         [] {}},
      HStack({app::UnsavedNotice{
                  "Blender and CUDA toolkit are not in v3. Save the workspace so the next machine "
                  "you start has them.",
                  "Save as v4", std::nullopt, [] {}},
              app::ShowSetupButton{[] {}}},
             VAlign::center, 12),
      EnvironmentReader([](const Environment& env) {
        auto& p = app::palette(env);
        return View(app::Banner{"Couldn't start installing.", p.error, p.deletingBg});
      })};
  return VStack(column, HAlign::leading, 16).padding(24).fillWidth(Alignment::leading());
}

View logPage() {
  std::string tail;
  for (int i = 1; i <= 40; ++i) tail += "Setting up package " + std::to_string(i) + " of 40\n";
  tail += "E: Write error - write (28: No space left on device)\n";
  app::AppOperation op{
      .id = "op-7", .status = "failed", .plan = {"cuda", "blender"}, .logTail = tail, .logTruncated = true};
  app::AppCatalog catalog;
  catalog.apps = {app::CatalogApp{.id = "cuda", .name = "CUDA toolkit"},
                  app::CatalogApp{.id = "blender", .name = "Blender"}};
  return app::AppLogView{op, catalog, [] {}};
}

View cataloguePage() {
  app::AppCatalog catalog;
  catalog.categories = {{"3d", "3D"}, {"ml", "Machine learning"}, {"tools", "Tools"}};
  catalog.apps = {
      app::CatalogApp{.id = "blender", .name = "Blender", .category = "3d", .summary = "3D creation suite"},
      app::CatalogApp{
          .id = "cuda", .name = "CUDA toolkit", .category = "ml", .summary = "GPU compilers and libraries"},
      app::CatalogApp{
          .id = "comfy", .name = "ComfyUI", .category = "ml", .summary = "Node graphs for image diffusion"},
      app::CatalogApp{.id = "houdini", .name = "Houdini", .category = "3d", .summary = "Procedural effects"},
      app::CatalogApp{
          .id = "ffmpeg", .name = "FFmpeg", .category = "tools", .summary = "Record and convert video"},
      app::CatalogApp{
          .id = "vscode", .name = "Code editor", .category = "tools", .summary = "Edit code on the box"}};
  app::WorkspaceApplications view;
  view.rows = {app::AppRow{.id = "blender", .name = "Blender", .state = "saved", .savedIn = 3},
               app::AppRow{.id = "cuda", .name = "CUDA toolkit", .state = "installing"},
               app::AppRow{.id = "comfy", .name = "ComfyUI", .state = "failed"},
               app::AppRow{.id = "ffmpeg", .name = "FFmpeg", .state = "update"}};
  view.installed = {"blender", "ffmpeg"};
  view.capable = true;
  return View(app::AppsCatalogView{catalog, view, "Resume the workspace to install apps.", "houdini",
                                   [](const app::CatalogApp&) { return std::optional<std::string>(); },
                                   [](app::AppCardAction, const app::CatalogApp&) {}})
      .padding(24);
}

}  // namespace

void addAppsShots(ShotRegistry& shots, ShotFakes&) {
  shots.add({.name = "apps-setup",
             .summary = "the setup checklist ready to save and while saving, the unsaved notice and an error",
             .open = [](ShotContext&) { return std::function<View()>(setupPage); }});
  shots.add({.name = "apps-log",
             .summary = "the log of a failed install, cut to its last part",
             .open = [](ShotContext&) { return std::function<View()>(logPage); }});
  shots.add({.name = "apps-catalogue",
             .summary = "the catalogue with installed, installing, failed, updatable and busy cards",
             .open = [](ShotContext&) { return std::function<View()>(cataloguePage); }});
}

}  // namespace quarro::testing::appshots
