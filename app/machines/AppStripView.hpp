// The strip of one application tunnel under a machine's actions: installing, starting, open (its address,
// copy and open-again buttons) or failed (the reason and "Try again"); every phase can be closed. No state,
// no work: the card binds the actions.
#pragma once

#include <functional>

#include "apps/AppTunnel.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct AppStripView {
  AppTunnel tunnel;
  std::function<void()> onClose;
  std::function<void()> onRetry;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
