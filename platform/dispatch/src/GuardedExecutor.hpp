// An executor that runs work for a task only while the task's owner is alive: every resumption of the task
// passes through it, and one that comes after the owner ended is dropped, which destroys the task's frames.
#pragma once

#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/require.hpp>

#include "quarro/platform/dispatch/Lifetime.hpp"

namespace quarro::platform::dispatch::detail {

class GuardedExecutor {
 public:
  GuardedExecutor(boost::asio::any_io_executor inner, LifetimeGuard guard) noexcept
      : inner_(std::move(inner)), guard_(std::move(guard)) {}

  template <class F>
  void execute(F&& f) const {
    inner_.execute([guard = guard_, f = std::forward<F>(f)]() mutable {
      if (guard.alive()) std::move(f)();
    });
  }

  template <class Property>
  requires boost::asio::can_query<const boost::asio::any_io_executor&, Property>::value decltype(auto) query(
      const Property& p) const {
    return boost::asio::query(inner_, p);
  }
  template <class Property>
  requires boost::asio::can_require<const boost::asio::any_io_executor&, Property>::value GuardedExecutor
  require(const Property& p)
  const { return GuardedExecutor(boost::asio::require(inner_, p), guard_); }
  template <class Property>
  requires boost::asio::can_prefer<const boost::asio::any_io_executor&, Property>::value GuardedExecutor
  prefer(const Property& p)
  const { return GuardedExecutor(boost::asio::prefer(inner_, p), guard_); }

  const boost::asio::any_io_executor& inner() const noexcept { return inner_; }
  friend bool operator==(const GuardedExecutor&, const GuardedExecutor&) noexcept = default;

 private:
  boost::asio::any_io_executor inner_;
  LifetimeGuard guard_;
};

// The executor under every guard: for work that is not the task's own resumption (a wake-up of a parked
// wait, the report of the task's end), which must run even when the owner is gone.
inline boost::asio::any_io_executor unguarded(boost::asio::any_io_executor executor) {
  while (auto* guarded = executor.target<GuardedExecutor>()) {
    auto inner = guarded->inner();
    executor = std::move(inner);
  }
  return executor;
}

}  // namespace quarro::platform::dispatch::detail
