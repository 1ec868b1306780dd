// The main window's left column: the product mark, the workspace switch row with its switcher, the page
// list (the organization pages under a divider and the organization's name) and the signed-in account with
// its sign-out button. A plain view: the main window hands in every value and action; whether the switcher
// is open is its only state.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "quarro/platform/ui/Binding.hpp"
#include "quarro/platform/ui/View.hpp"
#include "shell/AppTab.hpp"
#include "shell/OrgGroup.hpp"

namespace quarro::app {

struct Sidebar {
  static constexpr double width = 240;

  platform::ui::Binding<AppTab> selection;
  std::vector<OrgGroup> groups;
  std::optional<SwitchRowLabel> switchRow;  // the switch row shows only when present
  std::optional<std::string> activeWorkspaceId;
  std::optional<std::string> currentOrgId;
  std::optional<std::string> orgHeading;
  bool scopedInert = false;     // machines, snapshots, jobs and files
  bool workspaceInert = false;  // the workspace page
  bool noOrganization = false;
  std::function<void(const std::string&)> onSelectWorkspace;
  std::function<void(const std::string&)> onSelectOrg;
  std::function<void(const std::string&)> onNewWorkspace;  // an organization id, empty for the unnamed group
  std::function<void()> onNewOrganization;
  std::string name;
  std::string email;
  std::string picture;
  std::function<void()> onSignOut;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
