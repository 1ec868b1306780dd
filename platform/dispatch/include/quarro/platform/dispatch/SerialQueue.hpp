// A labelled queue that runs submitted work one item at a time, in order, on a thread of its own.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>

namespace quarro::platform::dispatch {

class SerialQueue {
 public:
  // Starts the queue's thread; `label` names it (e.g. "app.quarro.stream.video").
  explicit SerialQueue(std::string label);
  // Runs what was already submitted, then ends the thread.
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& label() const noexcept;

  // Queues `work` and returns at once. Any thread. An exception thrown by `work` is caught and dropped.
  void async(std::function<void()> work);
  // Queues `work` and waits until it has run; called from the queue's own thread it runs at once.
  // An exception thrown by `work` is rethrown to the caller.
  void sync(std::function<void()> work);
  // sync() that hands back what `work` returns.
  template <class F>
  requires(!std::is_void_v<std::invoke_result_t<F&>>) std::invoke_result_t<F&> sync(F work) {
    std::optional<std::invoke_result_t<F&>> result;
    sync(std::function<void()>{[&] { result.emplace(work()); }});
    return std::move(*result);
  }

  // True when called from work this queue is running.
  bool isCurrent() const noexcept;
  // Executor that runs on this queue's thread, for coroutines, timers and sockets that belong to it.
  boost::asio::any_io_executor executor() const noexcept;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quarro::platform::dispatch
