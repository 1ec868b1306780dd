// The self-update window as the app opens it (440 by 160, its own window): a newer version offered, its
// download under way, and a failed check with a long message.
#include "AppShotFeatures.hpp"
#include "design/Palette.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "shell/UpdateWindow.hpp"

namespace quarro::testing::appshots {
namespace {

using State = app::AppUpdater::State;

// The window's content in a frame of the window's size, its edge drawn so the window's extent shows.
std::function<std::function<ui::View()>(ShotContext&)> updateWindow(State state, std::string message) {
  return [state, message](ShotContext&) -> std::function<ui::View()> {
    return [state, message] {
      return ui::View(ui::EnvironmentReader([state, message](const ui::Environment& env) {
        return ui::View(app::UpdateWindow{.state = state, .message = message, .onCheck = [] {}})
            .frame(app::UpdateWindow::width, 160)
            .overlay(ui::Rectangle().strokeBorder(app::palette(env).base300));
      }));
    };
  };
}

}  // namespace

void addUpdateShots(ShotRegistry& shots, ShotFakes&) {
  shots.add({.name = "shell-update-window",
             .summary = "the software update window offering a newer version",
             .open = updateWindow(State::available, "Quarro 0.2.0 is available. You have 0.1.0.")});
  shots.add({.name = "shell-update-window-installing",
             .summary = "the software update window while the newer version downloads",
             .open = updateWindow(State::downloading, "Downloading Quarro 0.2.0…")});
  shots.add({.name = "shell-update-window-failed",
             .summary = "the software update window after a download whose signature did not verify",
             .open = updateWindow(State::failed,
                                  "The download's signature does not match the update key. Nothing was "
                                  "installed.")});
}

}  // namespace quarro::testing::appshots
