// The dialog that confirms the deletion of the user's own account with what happens to their organizations:
// the lines and the owners' note come from the account's deletion plan.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct DeleteAccountDialog {
  std::vector<std::string> confirmationLines;
  std::optional<std::string> ownersNote;
  bool busy = false;
  std::optional<std::string> error;
  std::function<void()> onCancel;
  std::function<void()> onDelete;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
