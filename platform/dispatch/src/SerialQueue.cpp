// Each queue is a one-thread io_context: posted handlers run one at a time in the order they were posted.
#include "quarro/platform/dispatch/SerialQueue.hpp"

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <future>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

namespace quarro::platform::dispatch {

namespace asio = boost::asio;

struct SerialQueue::State {
  explicit State(std::string name) : label(std::move(name)) {}

  std::string label;
  asio::io_context context{1};
  asio::executor_work_guard<asio::io_context::executor_type> guard{context.get_executor()};
  std::thread thread;
};

namespace {

void runQueue(const std::shared_ptr<SerialQueue::State>& state) {
  // Thread names are limited to 15 characters; the end of a label is the part that tells queues apart.
  std::string name = state->label.size() > 15 ? state->label.substr(state->label.size() - 15) : state->label;
  pthread_setname_np(pthread_self(), name.c_str());
  state->context.run();
}

}  // namespace

SerialQueue::SerialQueue(std::string label) : state_(std::make_shared<State>(std::move(label))) {
  // The thread holds the state too, so a queue released from its own work can still finish.
  state_->thread = std::thread([state = state_] { runQueue(state); });
}

SerialQueue::~SerialQueue() {
  // Work submitted before this point still runs; pending I/O started on the queue is abandoned.
  asio::post(state_->context, [state = state_.get()] { state->context.stop(); });
  state_->guard.reset();
  if (isCurrent()) {
    state_->thread.detach();
  } else {
    state_->thread.join();
  }
}

const std::string& SerialQueue::label() const noexcept {
  return state_->label;
}

void SerialQueue::async(std::function<void()> work) {
  asio::post(state_->context, [work = std::move(work), state = state_.get()] {
    try {
      work();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "queue %s: work threw: %s\n", state->label.c_str(), e.what());
    } catch (...) {
      std::fprintf(stderr, "queue %s: work threw\n", state->label.c_str());
    }
  });
}

void SerialQueue::sync(std::function<void()> work) {
  // Waiting for our own thread would never end: run in place, which keeps the one-at-a-time order.
  if (isCurrent()) {
    work();
    return;
  }
  std::promise<void> done;
  auto finished = done.get_future();
  asio::post(state_->context, [&] {
    try {
      work();
      done.set_value();
    } catch (...) {
      done.set_exception(std::current_exception());
    }
  });
  finished.get();
}

bool SerialQueue::isCurrent() const noexcept {
  return state_->thread.get_id() == std::this_thread::get_id();
}

asio::any_io_executor SerialQueue::executor() const noexcept {
  return state_->context.get_executor();
}

}  // namespace quarro::platform::dispatch
