// The dialog that chooses the members who may use one workspace. Owners are listed ticked and locked. When
// the workspace's people arrive or change, the ticks follow them except where the user changed a tick and has
// not saved it yet.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "models/LoadState.hpp"
#include "orgs/WorkspacePeople.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct WhoCanUseDialog {
  std::string workspaceName;
  std::string orgName;
  LoadState<WorkspacePeople> people;
  bool busy = false;
  std::optional<std::string> error;
  std::function<void()> onCancel;
  std::function<void(std::vector<std::string> subs)> onSave;

  // The ticks after the members changed: the server's for members the user left alone, the user's for the
  // members whose tick the user changed.
  static std::set<std::string> ticksAfterReload(const std::vector<WorkspacePeople::Row>& members,
                                                const std::set<std::string>& ticked,
                                                const std::set<std::string>& touched);
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
