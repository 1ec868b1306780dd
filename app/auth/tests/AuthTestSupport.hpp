// Helpers of the sign-in tests: driving the main executor until a task ends, and keychains that are slow or
// refuse to store.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Task.hpp"
#include "quarro/platform/keychain/MemoryKeychain.hpp"

namespace quarro::app::testing_support {

// Runs the main executor until `done` holds; sockets and child processes are real, so this waits in real
// time, never longer than `limit`.
inline bool driveUntil(platform::dispatch::MainExecutor& main, const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto giveUp = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // The deadline is tested after `done` has said no, so a result that arrives during the last
    // slice still counts as success. It is looked at between slices, so a long-running handler can
    // overrun `limit`.
    if (std::chrono::steady_clock::now() > giveUp) return false;
    main.runUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
  }
  return true;
}

// Starts `op` on the main executor and drives that executor from the calling thread until the
// value lands in `out`. The slot is shared with the coroutine because a timeout throws out of this
// function while the operation may still be pending; a late result then writes to live memory, not
// to a dead stack frame.
template <class T>
T awaitOn(platform::dispatch::MainExecutor& main, platform::dispatch::Async<T> op) {
  auto out = std::make_shared<std::optional<T>>();
  platform::dispatch::spawn(main.executor(),
                            [out, op = std::move(op)]() mutable -> platform::dispatch::Async<void> {
                              out->emplace(co_await std::move(op));
                            });
  if (!driveUntil(main, [&] { return out->has_value(); }))
    throw std::runtime_error("operation did not complete");
  // The first `*` reaches the optional, the second its value; moving it out lets move-only results
  // through.
  return std::move(**out);
}

// A separate overload because `std::optional<void>` cannot exist; a shared flag set after the
// `co_await` marks completion instead.
inline void awaitOn(platform::dispatch::MainExecutor& main, platform::dispatch::Async<void> op) {
  auto done = std::make_shared<bool>(false);
  platform::dispatch::spawn(main.executor(),
                            [done, op = std::move(op)]() mutable -> platform::dispatch::Async<void> {
                              co_await std::move(op);
                              *done = true;
                            });
  if (!driveUntil(main, [&] { return *done; })) throw std::runtime_error("operation did not complete");
}

// A keychain (in memory, or around another one) whose deletes can take a while and which can be told to
// refuse adds.
class TestKeychain final : public platform::keychain::KeychainStore {
 public:
  explicit TestKeychain(std::shared_ptr<platform::keychain::KeychainStore> inner =
                            std::make_shared<platform::keychain::MemoryKeychain>())
      : inner_(std::move(inner)) {}

  using Bytes = platform::keychain::Bytes;
  using KeychainError = platform::keychain::KeychainError;

  std::atomic<bool> refuseAdds{false};
  std::atomic<int> removeDelayMs{0};
  std::atomic<int> reads{0};

  std::expected<void, KeychainError> add(std::string_view service, std::string_view account,
                                         const Bytes& data) override {
    // Refusing before the inner store is touched means nothing gets written. Updates, reads and
    // deletes still go through.
    if (refuseAdds)
      return std::unexpected(KeychainError{platform::keychain::KeychainStatus::ioFailed, "refused"});
    return inner_->add(service, account, data);
  }
  std::expected<void, KeychainError> update(std::string_view service, std::string_view account,
                                            const Bytes& data) override {
    return inner_->update(service, account, data);
  }
  std::expected<Bytes, KeychainError> read(std::string_view service, std::string_view account) override {
    // Counted before the lookup, so a read that finds nothing counts too.
    ++reads;
    return inner_->read(service, account);
  }
  std::expected<void, KeychainError> remove(std::string_view service, std::string_view account) override {
    // The delay is loaded once, and zero skips the sleep. Otherwise the calling thread blocks
    // first and deletes afterwards: with 50, the item stays readable through `inner_` for at least
    // 50 ms.
    if (int ms = removeDelayMs) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return inner_->remove(service, account);
  }
  std::string backendName() const override { return "test"; }

 private:
  std::shared_ptr<platform::keychain::KeychainStore> inner_;
};

}  // namespace quarro::app::testing_support
