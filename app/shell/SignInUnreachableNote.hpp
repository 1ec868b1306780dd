// The note above every page while the sign-in service cannot be reached: the session is kept, the pages
// show what they read last, and "Try again" asks at once instead of at the end of the wait.
#pragma once

#include <functional>

#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct SignInUnreachableNote {
  std::function<void()> onTryAgain;

  static constexpr const char* title = "Can't reach the sign-in service";
  static constexpr const char* caption =
      "You're still signed in. Quarro keeps trying; until then the pages show what they read last.";

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
