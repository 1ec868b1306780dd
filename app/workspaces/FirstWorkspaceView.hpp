// The empty state of the workspace page: an invitation to create the first workspace.
#pragma once

#include <string>

#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct FirstWorkspaceView {
  std::string emptyDetail;
  // The create form below the invitation.
  platform::ui::View form;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
