// What a host session stands on: the client identity, the paired hosts, how host requests travel, the
// stream settings, the main executor and clock, the orchestrator's clients, this computer's name for the PIN
// relay, and where the relay's failure line goes. The paired hosts, settings, executor, clock and clients
// are the app's own unless a test hands in its own; standard() adds the rest of the app's.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quarro/platform/dispatch/Clock.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"

#include "models/ServiceRef.hpp"
#include "orchestrator/OrchestratorClients.hpp"
#include "streaming/host/HostHTTPClient.hpp"
#include "streaming/host/HostIdentity.hpp"
#include "streaming/host/HostStore.hpp"
#include "streaming/media/StreamSettings.hpp"

namespace quarro::app {

struct HostSessionServices {
  std::function<std::shared_ptr<const HostIdentity>()> identity;
  ServiceRef<HostStore> store = HostStore::shared();
  HostTransport transport;
  ServiceRef<StreamSettings> settings = StreamSettings::shared();
  ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();
  ServiceRef<platform::dispatch::Clock> clock = platform::dispatch::Clock::system();
  OrchestratorClients orchestrator;
  std::string deviceName;
  std::function<void(const std::string&)> printLine;

  // The shared identity, the standard transport, this computer's host name and standard output.
  static HostSessionServices standard();
  // This computer's name as the PIN relay gives it: its host name, else "Linux computer".
  static std::string computerName();
};

}  // namespace quarro::app
