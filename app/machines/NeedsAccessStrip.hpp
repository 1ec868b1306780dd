// The strip "Set up SSH access first" above a machine's application strips: it follows the terminal-access
// set-up and offers to run it. No state, no work: the card binds the actions.
#pragma once

#include <functional>
#include <string>

#include "quarro/platform/ui/View.hpp"
#include "terminal/TerminalAccess.hpp"

namespace quarro::app {

struct NeedsAccessStrip {
  TerminalAccess::Status status;
  std::function<void()> onSetUp;
  std::function<void()> onClose;

  static std::string statusLine(const TerminalAccess::Status& status);

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
