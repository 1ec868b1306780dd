// The dialog that gives an organization a new name; it opens with the current one filled in.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "orgs/Org.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct RenameOrgDialog {
  Org org;
  bool busy = false;
  std::optional<std::string> error;
  std::function<void()> onCancel;
  std::function<void(std::string name)> onSave;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
