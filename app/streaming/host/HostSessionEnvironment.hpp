// What a host session stands on: the client identity, the paired hosts, how host requests travel, the
// stream settings, the main executor and clock, the orchestrator's regions and session, this computer's name
// for the PIN relay, and where the relay's failure line goes. The app uses standard(); tests replace parts.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quarro/platform/dispatch/Clock.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"

#include "orchestrator/OrchestratorClients.hpp"
#include "streaming/host/HostHTTPClient.hpp"
#include "streaming/host/HostIdentity.hpp"
#include "streaming/host/HostStore.hpp"
#include "streaming/media/StreamSettings.hpp"

namespace quarro::app {

struct HostSessionEnvironment {
  std::function<std::shared_ptr<const HostIdentity>()> identity;
  HostStore* store = nullptr;
  HostTransport transport;
  StreamSettings* settings = nullptr;
  platform::dispatch::MainExecutor* main = nullptr;
  platform::dispatch::Clock* clock = nullptr;
  OrchestratorClients orchestrator;
  std::string deviceName;
  std::function<void(const std::string&)> printLine;

  // The shared identity, store and settings, the main executor, the system clock, the region registry,
  // the shared URL session, this computer's host name and standard output.
  static HostSessionEnvironment standard();
  // This computer's name as the PIN relay gives it: its host name, else "Linux computer".
  static std::string computerName();
};

}  // namespace quarro::app
