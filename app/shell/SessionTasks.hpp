// The work that follows the signed-in state of a window: started each time a session begins (and cancelled
// when it ends or the window closes), and the clean-up when a signed-in session ends.
#pragma once

#include <functional>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct SessionTasks {
  // Runs while signed in; a sign-out cancels it.
  std::function<platform::dispatch::Async<void>()> whileSignedIn;
  // Runs once each time a signed-in session ends (not at a launch without a session).
  std::function<void()> signedOut;

  // `content` with the tasks tied to `signedIn`, the value the window reads on every build.
  platform::ui::View apply(platform::ui::View content, bool signedIn) const;
};

}  // namespace quarro::app
