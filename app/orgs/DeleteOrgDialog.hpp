// The dialog that deletes an organization once the user has typed its exact name.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "orgs/Org.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct DeleteOrgDialog {
  Org org;
  bool busy = false;
  std::optional<std::string> error;
  std::function<void()> onCancel;
  std::function<void(std::string typedName)> onDelete;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
