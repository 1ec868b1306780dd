// The dialog that removes a person from an organization, saying first what it costs them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "models/PersonRef.hpp"
#include "orgs/OrgPerson.hpp"
#include "orgs/RunningMachines.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct RemovePersonDialog {
  OrgPerson person;
  std::string orgName;
  RunningMachines running;
  std::vector<PersonRef> otherOwners;
  bool busy = false;
  std::optional<std::string> error;
  std::function<void()> onCancel;
  std::function<void()> onRemove;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
