// A concurrent dispatch queue: work items run on a pool of threads that grows on demand up to a limit.
// Destroying the queue waits for the work already placed on it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quarro::platform::fileprovider {

class WorkQueue {
 public:
  WorkQueue(std::string label, std::size_t maxThreads);
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  void async(std::function<void()> work);
  const std::string& label() const { return label_; }

 private:
  void run();

  const std::string label_;
  const std::size_t maxThreads_;
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> pending_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace quarro::platform::fileprovider
