// The self-update window as the app opens it (its own window of the window's fixed size): a newer version
// offered, its download under way, a download that did not finish, and a failed check with a long message.
#include "AppShotFeatures.hpp"
#include "design/Palette.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "shell/UpdateWindow.hpp"

namespace quarro::testing::appshots {
namespace {

using State = app::AppUpdater::State;

// The window's content in a frame of the window's size, its edge drawn so the window's extent shows.
std::function<std::function<ui::View()>(ShotContext&)> updateWindow(State state, std::string message,
                                                                    bool failure = false) {
  return [state, message, failure](ShotContext&) -> std::function<ui::View()> {
    return [state, message, failure] {
      return ui::View(ui::EnvironmentReader([state, message, failure](const ui::Environment& env) {
        return ui::View(app::UpdateWindow{
                            .state = state, .message = message, .failure = failure, .onCheck = [] {}})
            .frame(app::UpdateWindow::width, app::UpdateWindow::height)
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
             .summary = "the software update window while the newer version downloads, with its bar",
             .open = updateWindow(State::downloading, "Downloading Quarro 0.2.0…")});
  shots.add(
      {.name = "shell-update-window-download-failed",
       .summary = "the software update window after a download that did not finish: the offer stands",
       .open = updateWindow(State::available, "The download did not finish. Nothing was installed.", true)});
  shots.add({.name = "shell-update-window-failed",
             .summary = "the software update window after a download whose signature did not verify",
             .open = updateWindow(State::failed,
                                  "The download's signature does not match the update key. Nothing was "
                                  "installed.",
                                  true)});
}

}  // namespace quarro::testing::appshots
