// The pool is one io_context run by several threads; an awaited item completes through a one-shot record
// that either the finished work or a cancellation of the awaiting task claims, always on the awaiter's
// executor.
#include "quarro/platform/dispatch/ConcurrentQueue.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace quarro::platform::dispatch {

namespace asio = boost::asio;

struct ConcurrentQueue::State {
  explicit State(std::string name, std::size_t count)
      : label(std::move(name)), context(static_cast<int>(count)) {}

  std::string label;
  asio::io_context context;
  asio::executor_work_guard<asio::io_context::executor_type> guard{context.get_executor()};
  std::vector<std::thread> threads;
};

namespace {

thread_local const ConcurrentQueue::State* currentQueue = nullptr;

void runWorker(ConcurrentQueue::State* state) {
  // Thread names are limited to 15 characters; the end of a label is the part that tells queues apart.
  const std::string& label = state->label;
  std::string name = label.size() > 15 ? label.substr(label.size() - 15) : label;
  pthread_setname_np(pthread_self(), name.c_str());
  currentQueue = state;
  state->context.run();
}

// Hands the awaiting coroutine its completion exactly once: from the finished work or from a cancellation.
template <class Handler>
struct Pending {
  explicit Pending(Handler h) : handler(std::move(h)) {}

  Handler handler;
  std::atomic<bool> claimed{false};

  // Runs on the handler's executor.
  void complete(std::exception_ptr error) {
    if (claimed.exchange(true)) return;
    auto slot = asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected()) slot.clear();
    std::move(handler)(std::move(error));
  }
};

}  // namespace

ConcurrentQueue::ConcurrentQueue(std::string label, std::size_t threads)
    : state_(std::make_shared<State>(std::move(label), std::max<std::size_t>(threads, 1))) {
  std::size_t count = std::max<std::size_t>(threads, 1);
  state_->threads.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    state_->threads.emplace_back([state = state_.get()] { runWorker(state); });
  }
}

ConcurrentQueue::~ConcurrentQueue() {
  // Without the guard the threads leave run() once everything queued (and what it queues) is done.
  state_->guard.reset();
  for (auto& thread : state_->threads) thread.join();
}

std::size_t ConcurrentQueue::defaultThreadCount() noexcept {
  std::size_t half = std::thread::hardware_concurrency() / 2;
  return std::clamp<std::size_t>(half, 2, 4);
}

const std::string& ConcurrentQueue::label() const noexcept {
  return state_->label;
}

std::size_t ConcurrentQueue::threadCount() const noexcept {
  return state_->threads.size();
}

void ConcurrentQueue::async(std::move_only_function<void()> work) {
  asio::post(state_->context, [work = std::move(work), state = state_.get()]() mutable {
    try {
      work();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "queue %s: work threw: %s\n", state->label.c_str(), e.what());
    } catch (...) {
      std::fprintf(stderr, "queue %s: work threw\n", state->label.c_str());
    }
  });
}

Async<void> ConcurrentQueue::runErased(std::move_only_function<void()> work) {
  auto initiate = [this, work = std::move(work)](auto handler) mutable {
    using Handler = decltype(handler);
    auto pending = std::make_shared<Pending<Handler>>(std::move(handler));
    auto resumeOn = asio::get_associated_executor(pending->handler);
    auto slot = asio::get_associated_cancellation_slot(pending->handler);
    if (slot.is_connected()) {
      // Emitted on the awaiter's executor; completing there keeps every touch of the handler on one thread.
      slot.assign([pending, resumeOn](asio::cancellation_type) {
        asio::post(resumeOn, [pending] {
          pending->complete(std::make_exception_ptr(
              boost::system::system_error(asio::error::operation_aborted, "cancelled")));
        });
      });
    }
    asio::post(state_->context, [pending, resumeOn, work = std::move(work)]() mutable {
      work();
      asio::post(resumeOn, [pending] { pending->complete(nullptr); });
    });
  };
  co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr)>(std::move(initiate),
                                                                                         asio::use_awaitable);
}

bool ConcurrentQueue::isCurrent() const noexcept {
  return currentQueue == state_.get();
}

asio::any_io_executor ConcurrentQueue::executor() const noexcept {
  return state_->context.get_executor();
}

}  // namespace quarro::platform::dispatch
