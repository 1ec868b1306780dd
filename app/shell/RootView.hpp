// The content of the main window: a blank page while the stored session is read, the sign-in screen while
// nobody is signed in, and the signed-in shell otherwise.
#pragma once

#include <functional>
#include <string>

#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

class AuthSession;

enum class RootState { restoring, signedOut, signedIn };

RootState rootState(bool isRestoring, bool isSignedIn);

struct RootView {
  AuthSession* auth = nullptr;
  // The main window for the signed-in session; built afresh at every sign-in.
  std::function<platform::ui::View()> shell;
  std::string siteRoot;
  // Runs each time the sign-in screen comes up: when the launch's restore ends without a session (before or
  // after the first display) and after every sign-out.
  std::function<void()> onSignInShown;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
