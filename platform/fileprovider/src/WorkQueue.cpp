// The concurrent queue's pool: a new thread only when no thread is idle and the limit allows.
#include "quarro/platform/fileprovider/WorkQueue.hpp"

#include <exception>

#include "quarro/platform/log/Logger.hpp"

namespace quarro::platform::fileprovider {
namespace {

// Never destroyed: a pool thread may still log while the process exits.
const log::Logger& queueLog() {
  static const auto* logger = new log::Logger("app.quarro.files", "queue");
  return *logger;
}

}  // namespace

WorkQueue::WorkQueue(std::string label, std::size_t maxThreads)
    : label_(std::move(label)), maxThreads_(maxThreads == 0 ? 1 : maxThreads) {}

WorkQueue::~WorkQueue() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkQueue::async(std::function<void()> work) {
  std::lock_guard guard(lock_);
  pending_.push_back(std::move(work));
  if (idle_ < pending_.size() && threads_.size() < maxThreads_) {
    threads_.emplace_back([this] { run(); });
  } else {
    ready_.notify_one();
  }
}

void WorkQueue::run() {
  std::unique_lock guard(lock_);
  for (;;) {
    ++idle_;
    ready_.wait(guard, [this] { return stopping_ || !pending_.empty(); });
    --idle_;
    if (pending_.empty()) return;  // stopping, and nothing is left to do
    auto work = std::move(pending_.front());
    pending_.pop_front();
    guard.unlock();
    // A work item that throws ends itself, never the process; its caller learns of it as it arranged.
    try {
      work();
    } catch (const std::exception& e) {
      queueLog().error("{}: a work item failed ({})", label_, e.what());
    } catch (...) {
      queueLog().error("{}: a work item failed", label_);
    }
    guard.lock();
  }
}

}  // namespace quarro::platform::fileprovider
