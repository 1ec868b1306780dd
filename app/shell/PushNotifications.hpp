// Remote push registration of this device at the orchestrator.
#pragma once

#include <string>

namespace quarro::app {

struct PushNotifications {
  // Removes this device's push registration at sign-out. The desktop app never registers for remote
  // notifications, so there is nothing to remove.
  static void unregister(const std::string& accessToken) { (void)accessToken; }
};

}  // namespace quarro::app
