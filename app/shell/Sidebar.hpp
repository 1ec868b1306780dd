// The main window's left column: the product mark, the page list (the organization pages under a divider
// and the organization's name) and the signed-in account with its sign-out button. A plain view: the main
// window hands in every value and action.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "quarro/platform/ui/Binding.hpp"
#include "quarro/platform/ui/View.hpp"
#include "shell/AppTab.hpp"

namespace quarro::app {

struct Sidebar {
  static constexpr double width = 240;

  platform::ui::Binding<AppTab> selection;
  std::optional<std::string> orgHeading;
  bool scopedInert = false;     // machines, snapshots, jobs and files
  bool workspaceInert = false;  // the workspace page
  bool noOrganization = false;
  std::string name;
  std::string email;
  std::string picture;
  std::function<void()> onSignOut;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
