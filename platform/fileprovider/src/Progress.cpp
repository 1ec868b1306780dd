// The progress object's fields under one lock; cancellation runs its handler outside the lock.
#include "quarro/platform/fileprovider/Progress.hpp"

namespace quarro::platform::fileprovider {

std::shared_ptr<Progress> Progress::withTotal(std::int64_t totalUnits) {
  auto p = std::make_shared<Progress>();
  p->setTotalUnitCount(totalUnits);
  return p;
}

// These setters store the value without calling the observer, unlike the ones made by the next
// macro, which call changed() once their lock is released.
#define QUARRO_FIELD(Type, getter, setter, member) \
  Type Progress::getter() const {                  \
    std::lock_guard guard(lock_);                  \
    return member;                                 \
  }                                                \
  void Progress::setter(Type value) {              \
    std::lock_guard guard(lock_);                  \
    member = value;                                \
  }
QUARRO_FIELD(Progress::Kind, kind, setKind, kind_)
QUARRO_FIELD(Progress::FileOperation, fileOperationKind, setFileOperationKind, operation_)
QUARRO_FIELD(std::int64_t, fileTotalCount, setFileTotalCount, fileTotal_)
QUARRO_FIELD(std::int64_t, fileCompletedCount, setFileCompletedCount, fileCompleted_)
#undef QUARRO_FIELD

#define QUARRO_OBSERVED_FIELD(Type, getter, setter, member) \
  Type Progress::getter() const {                           \
    std::lock_guard guard(lock_);                           \
    return member;                                          \
  }                                                         \
  void Progress::setter(Type value) {                       \
    {                                                       \
      std::lock_guard guard(lock_);                         \
      member = value;                                       \
    }                                                       \
    changed();                                              \
  }
QUARRO_OBSERVED_FIELD(std::int64_t, totalUnitCount, setTotalUnitCount, total_)
QUARRO_OBSERVED_FIELD(std::int64_t, completedUnitCount, setCompletedUnitCount, completed_)
#undef QUARRO_OBSERVED_FIELD

std::optional<std::filesystem::path> Progress::fileUrl() const {
  std::lock_guard guard(lock_);
  return file_;
}

void Progress::setFileUrl(std::filesystem::path file) {
  {
    std::lock_guard guard(lock_);
    file_ = std::move(file);
  }
  // Called after the inner block has released the lock, because changed() takes the same lock.
  changed();
}

void Progress::setObserver(std::function<void()> observer) {
  std::lock_guard guard(lock_);
  // Kept behind a shared pointer so that changed() can hold on to it cheaply. An empty function
  // clears the observer.
  observer_ = observer ? std::make_shared<std::function<void()>>(std::move(observer)) : nullptr;
}

// Copies the pointer under the lock and calls without it, so the observer may read this object's
// fields. The copy keeps the function alive if setObserver() replaces it meanwhile; the old
// observer can thus still run once after being replaced.
void Progress::changed() const {
  std::shared_ptr<std::function<void()>> observer;
  {
    std::lock_guard guard(lock_);
    observer = observer_;
  }
  if (observer) (*observer)();
}

bool Progress::isFinished() const {
  std::lock_guard guard(lock_);
  // A total of zero or less counts as unknown, so such a progress is not finished: 0 of 0 is
  // false, 5 of 5 is true.
  return total_ > 0 && completed_ >= total_;
}

bool Progress::isCancelled() const {
  std::lock_guard guard(lock_);
  return cancelled_;
}

void Progress::cancel() {
  std::function<void()> handler;
  {
    std::lock_guard guard(lock_);
    if (cancelled_) return;
    cancelled_ = true;
    // Moved out under the lock, so repeated or simultaneous calls run the handler once. It runs
    // after the lock is released and may call back into this object.
    handler = std::move(onCancel_);
  }
  if (handler) handler();
}

void Progress::setCancellationHandler(std::function<void()> handler) {
  {
    std::lock_guard guard(lock_);
    // The flag and the handler share one lock, so a cancel() at the same moment either finds the
    // handler stored or has already set the flag.
    if (!cancelled_) {
      onCancel_ = std::move(handler);
      return;
    }
  }
  // Reached when cancellation came first: the handler runs at once, on the caller's thread,
  // instead of being lost.
  if (handler) handler();
}

}  // namespace quarro::platform::fileprovider
