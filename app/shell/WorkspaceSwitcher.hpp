// The sidebar's switch row, which names what is on screen, and the popover it opens: the user's
// organizations as groups with their workspaces, plus rows that start a new workspace or organization.
// It keeps no data of its own; every choice goes back through the actions it is given.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "quarro/platform/ui/View.hpp"
#include "shell/OrgGroup.hpp"

namespace quarro::app {

// The switch row; a click calls `onToggle`.
platform::ui::View workspaceSwitch(const SwitchRowLabel& label, std::function<void()> onToggle);

// Where the popover hangs on the switch row's bottom edge, as a fraction of its width.
inline constexpr double switcherAnchorX = 67.0 / 104.0;

struct WorkspaceSwitcherPopover {
  static constexpr double width = 268;

  std::vector<OrgGroup> groups;
  std::optional<std::string> activeId;  // the workspace on screen
  std::optional<std::string> currentOrgId;
  std::function<void(const std::string&)> onSelect;     // a workspace id
  std::function<void(const std::string&)> onSelectOrg;  // an organization id
  std::function<void(const std::string&)> onNew;        // an organization id, empty for the unnamed group
  std::function<void()> onNewOrganization;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
