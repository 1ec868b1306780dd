// What signing out means beyond the session.
#include "shell/SignOutWiring.hpp"

#include "apps/AppTunnels.hpp"
#include "shell/PushNotifications.hpp"
#include "terminal/TerminalAccess.hpp"

namespace quarro::app {

// The shared objects are looked up when a step runs, not when the steps are put together.
SignOutSteps SignOutSteps::standard() {
  return SignOutSteps{
      .unregisterPush = [](const std::string& token) { PushNotifications::shared().unregister(token); },
      .signOutTool = [] { TerminalAccess::signOut(); },
      .closeTunnels = [] { AppTunnels::shared().closeAll(); },
  };
}

// Overwrites two hooks and leaves the other fields of `services` as they came.
AuthServices withSignOutSteps(AuthServices services, SignOutSteps steps) {
  services.unregisterPush = std::move(steps.unregisterPush);
  // One hook carries both steps. Each is tested by itself, so a missing tool step doesn't keep the
  // tunnels open.
  services.signOutTool = [tool = std::move(steps.signOutTool), tunnels = std::move(steps.closeTunnels)] {
    if (tool) tool();
    if (tunnels) tunnels();
  };
  return services;
}

AuthServices shellAuthServices() {
  return withSignOutSteps(AuthServices{}, SignOutSteps::standard());
}

}  // namespace quarro::app
