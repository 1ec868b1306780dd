// The card that renames a workspace: one field, cut to 80 characters, and the note that its address stays.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "quarro/platform/ui/Binding.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct RenameWorkspaceView {
  platform::ui::Binding<std::string> name;
  std::optional<std::string> hostname;
  std::function<void()> onCancel;
  std::function<void()> onSave;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
