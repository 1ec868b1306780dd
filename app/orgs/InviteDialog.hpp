// The dialog in which an owner invites one person by e-mail address, as a member of ticked workspaces or as
// an owner. It hands the address, the role and the ticked workspaces to its presenter and never sends itself.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/OrgRole.hpp"
#include "orgs/WorkspaceRef.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct InviteDialog {
  std::string orgName;
  std::vector<WorkspaceRef> workspaces;
  std::optional<std::string> preselected;
  bool busy = false;
  std::optional<std::string> error;
  std::function<void()> onCancel;
  std::function<void(std::string email, OrgRole role, std::vector<std::string> workspaceIds)> onSend;

  // Something before a first "@" and a "." somewhere after it, once blanks at both ends are gone.
  static bool validEmail(std::string_view email);
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
