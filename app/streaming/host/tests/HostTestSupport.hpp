// Shared by the tests that talk to the fake streaming host: one client identity per process (keys are slow
// to make), and running a host operation on the main executor until it completes.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Task.hpp"
#include "quarro/platform/keychain/MemoryKeychain.hpp"

#include "orchestrator/tests/OrchestratorTestSupport.hpp"
#include "quarro/testing/FakeHostApi.hpp"
#include "quarro/testing/FakeStreamSessions.hpp"
#include "streaming/host/HostIdentity.hpp"
#include "streaming/host/HostSessionServices.hpp"
#include "streaming/media/tests/StreamTestSupport.hpp"

namespace quarro::app::hosttest {

inline std::shared_ptr<platform::keychain::MemoryKeychain> identityKeychain() {
  static auto keychain = std::make_shared<platform::keychain::MemoryKeychain>();
  return keychain;
}

inline std::shared_ptr<const HostIdentity> identity() {
  static auto made = HostIdentity::make(*identityKeychain());
  if (!made) throw std::runtime_error("no client identity");
  return *made;
}

// Runs `op` on the shared main executor, driving it until it completes.
template <class T>
T run(platform::dispatch::Async<T> op) {
  auto& main = platform::dispatch::MainExecutor::shared();
  auto out = std::make_shared<std::optional<T>>();
  platform::dispatch::spawn(main.executor(),
                            [out, op = std::move(op)]() mutable -> platform::dispatch::Async<void> {
                              out->emplace(co_await std::move(op));
                            });
  if (!streamtest::driveUntil(main, [&] { return out->has_value(); }))
    throw std::runtime_error("the host operation did not complete");
  return std::move(**out);
}

inline void run(platform::dispatch::Async<void> op) {
  auto& main = platform::dispatch::MainExecutor::shared();
  auto done = std::make_shared<bool>(false);
  platform::dispatch::spawn(main.executor(),
                            [done, op = std::move(op)]() mutable -> platform::dispatch::Async<void> {
                              co_await std::move(op);
                              *done = true;
                            });
  if (!streamtest::driveUntil(main, [&] { return *done; }))
    throw std::runtime_error("the host operation did not complete");
}

// A host session's world: the fake orchestrator with its session routes, a keychain of paired hosts, stream
// settings in memory, and the lines the PIN relay prints. The PIN relayed to the orchestrator reaches the
// fake host given to relayTo().
struct HostWorld {
  HostWorld() {
    static testing_support::ConfigHome home;  // identity headers read the defaults store
    orchestrator.start();
  }

  HostSessionServices environment() {
    HostSessionServices env;
    env.identity = [this] { return identityMissing ? nullptr : identity(); };
    env.store = store;
    env.transport = HostTransport::standard();
    env.settings = settings;
    env.main = platform::dispatch::MainExecutor::shared();
    env.clock = platform::dispatch::Clock::system();
    env.orchestrator.baseUrl = [this](std::optional<std::string_view>) { return orchestrator.baseUrl(); };
    env.deviceName = "test-computer";
    env.printLine = [this](const std::string& line) { printed.push_back(line); };
    return env;
  }

  void relayTo(quarro::testing::FakeHostApi& host) {
    sessions.onPair([&host](const std::string&, const std::string& body) {
      auto json = nlohmann::json::parse(body, nullptr, false);
      if (json.is_object() && json.contains("pin")) host.enterPin(json["pin"].get<std::string>());
    });
  }

  static OrchestratorClient::TokenProvider token() {
    return [] { return testing_support::provideToken("tok"); };
  }

  quarro::testing::FakeOrchestrator orchestrator;
  quarro::testing::FakeStreamSessions sessions{orchestrator};
  std::shared_ptr<platform::keychain::MemoryKeychain> keychain =
      std::make_shared<platform::keychain::MemoryKeychain>();
  HostStore store{keychain};
  platform::defaults::DefaultsStore defaults;
  StreamSettings settings{defaults};
  std::vector<std::string> printed;
  bool identityMissing = false;
};

}  // namespace quarro::app::hosttest
