// The connect control of a running machine's card: one outline split in two, the left half streams the
// desktop, the right half a menu of the machine's web applications. While another holds the session the same
// picture is drawn dimmed and inert, with the caption as its tooltip. No state, no work: two callbacks.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "apps/AppTunnel.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct ConnectSplitButton {
  bool disabled = false;
  std::optional<std::string> heldCaption;  // present (even empty): the held variant
  std::function<void()> onConnect;
  std::vector<WorkstationApp> apps;
  std::function<void(const WorkstationApp&)> onOpenApp;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
