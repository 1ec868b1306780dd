// The small window of self-update, laid out like the app's dialogs: what the updater says (a failure in the
// error colour with its sign), a bar while it looks or downloads, and the buttons at the trailing end with
// the one that moves on last. A plain view: the app hands in the updater's state and the actions.
#pragma once

#include <functional>
#include <string>

#include "quarro/platform/ui/Application.hpp"
#include "quarro/platform/ui/View.hpp"
#include "shell/AppUpdater.hpp"

namespace quarro::app {

struct UpdateWindow {
  static constexpr double width = 440;
  // Room for a failure of three lines above the buttons.
  static constexpr double height = 220;

  AppUpdater::State state = AppUpdater::State::idle;
  std::string message;
  // The message tells of something that went wrong (always so in the failed state).
  bool failure = false;
  std::function<void()> onCheck;
  std::function<void()> onInstall;
  std::function<void()> onClose;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

// The application menu's "Check for Updates…", enabled while the updater can start a check.
platform::ui::Command checkForUpdatesCommand(AppUpdater& updater, std::function<void()> action);

}  // namespace quarro::app
