// Shared by the tests that talk to the fake streaming host: one client identity per process (keys are slow
// to make), and running a host operation on the main executor until it completes.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>

#include <quarro/platform/dispatch/MainExecutor.hpp>
#include <quarro/platform/dispatch/Task.hpp>
#include <quarro/platform/keychain/MemoryKeychain.hpp>

#include "StreamTestSupport.hpp"
#include "streaming/HostIdentity.hpp"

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

}  // namespace quarro::app::hosttest
