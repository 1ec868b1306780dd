// The end of the SSH key card: whether this computer's terminal access is set up, the host names it can
// use, the command that puts the tool on the user's PATH, and the buttons that set it up again. The page
// hands in the tool's state and owns every action.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "quarro/platform/ui/View.hpp"
#include "terminal/TerminalAccess.hpp"

namespace quarro::app {

struct TerminalTail {
  TerminalAccess::Status status;
  std::vector<std::string> hosts;
  std::string installCommand;
  std::string webDomain;
  bool copiedInstall = false;
  std::function<void()> onCopyInstall;
  std::function<void()> onRefresh;   // set up again, then reload the key list
  std::function<void()> onTryAgain;  // set up again

  // How many hosts are listed before the "and N more" line.
  static constexpr std::size_t shownHosts = 3;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
