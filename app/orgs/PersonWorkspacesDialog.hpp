// The dialog that chooses the workspaces a member may use. Workspaces the member has that the dialog does
// not list are kept: saving changes only what the user could see.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "orgs/OrgPerson.hpp"
#include "orgs/WorkspaceRef.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct PersonWorkspacesDialog {
  OrgPerson person;
  std::string orgName;
  std::vector<WorkspaceRef> workspaces;
  bool busy = false;
  std::optional<std::string> error;
  std::function<void()> onCancel;
  std::function<void(std::vector<std::string> workspaceIds)> onSave;

  // The listed workspaces that are ticked, in list order, then the person's unlisted ones, in their order.
  static std::vector<std::string> saved(const OrgPerson& person, const std::vector<WorkspaceRef>& workspaces,
                                        const std::set<std::string>& ticked);
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
