// The dialog that names and creates a new organization.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct NewOrganizationDialog {
  bool busy = false;
  std::optional<std::string> error;
  std::function<void()> onNameChange;
  std::function<void()> onCancel;
  std::function<void(std::string name)> onCreate;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
