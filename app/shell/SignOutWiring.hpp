// What signing out means beyond the session. The session only calls its services' hooks; the shell fills
// them with what the rest of the app does then.
#pragma once

#include <functional>
#include <string>

#include "auth/AuthSession.hpp"

namespace quarro::app {

struct SignOutSteps {
  // Removes the push registration made with this access token.
  std::function<void(const std::string& accessToken)> unregisterPush;
  std::function<void()> signOutTool;
  std::function<void()> closeTunnels;

  // PushNotifications::shared(), TerminalAccess::signOut() and AppTunnels::shared().
  static SignOutSteps standard();
};

// The services with the session's hooks doing these steps. The session removes the push registration while
// it still holds the token, then drops the token; the tool is signed out, then the tunnels are closed, since
// they run as the signed-in user and none may outlive the session.
AuthServices withSignOutSteps(AuthServices services, SignOutSteps steps);

// The app's own AuthServices with the standard steps.
AuthServices shellAuthServices();

}  // namespace quarro::app
