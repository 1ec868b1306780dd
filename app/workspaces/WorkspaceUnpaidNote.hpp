// The note a page shows in place after attaching or resuming a machine was refused because the workspace
// waits for a payment card, with one button that opens the workspace's checkout (or the page's fallback).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "models/WorkspacePayment.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct WorkspaceUnpaidNote {
  WorkspacePayment::Note note;
  std::optional<std::string> workspaceName;  // named in the heading after a refused attach
  std::function<void()> fallback;            // the button's action when the note has no checkout link

  std::string heading() const;
  std::string explanation() const;
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
