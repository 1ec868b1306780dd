// The page of a user who is in no organization: what that means, and the form that makes the first one.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct NoOrganizationView {
  bool busy = false;
  std::optional<std::string> error;
  std::function<void()> onNameChange;
  std::function<void(std::string name)> onCreate;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
