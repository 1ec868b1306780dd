// The dialog that takes the user out of an organization, saying first what they lose.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "models/PersonRef.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct LeaveOrgDialog {
  std::string orgName;
  std::vector<std::string> workspaces;  // names of the workspaces the user loses
  bool owner = false;
  bool startedSomething = false;
  std::vector<PersonRef> owners;  // the owners other than the user
  bool busy = false;
  std::optional<std::string> error;
  std::function<void()> onCancel;
  std::function<void()> onLeave;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
