// The small window of self-update: what the updater says, Install while a newer version is offered, Check
// Again after a check ended, and Close. A plain view: the app hands in the updater's state and the actions.
#pragma once

#include <functional>
#include <string>

#include "quarro/platform/ui/Application.hpp"
#include "quarro/platform/ui/View.hpp"
#include "shell/AppUpdater.hpp"

namespace quarro::app {

struct UpdateWindow {
  static constexpr double width = 440;

  AppUpdater::State state = AppUpdater::State::idle;
  std::string message;
  std::function<void()> onCheck;
  std::function<void()> onInstall;
  std::function<void()> onClose;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

// The application menu's "Check for Updates…", enabled while the updater can start a check.
platform::ui::Command checkForUpdatesCommand(AppUpdater& updater, std::function<void()> action);

}  // namespace quarro::app
