// Observers that collect what an enumeration reports and hand it over once it finished, and the replica's
// wait on a call into the extension.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "DomainReplica.hpp"
#include "quarro/platform/fileprovider/ChangeObserver.hpp"
#include "quarro/platform/fileprovider/EnumerationObserver.hpp"

namespace quarro::platform::fileprovider {

// Turns calls that finish through a callback into ones a serving thread can block on. The
// collectors gather an enumeration's batches in the order reported and hand over one result at its
// end or failure, in the shape of callback that `wait` passes to `start`. `wait` then sleeps until
// that result lands in a slot shared with the callback, or gives the call up.
struct ItemsResult {
  ItemList items;
  std::optional<Page> next;
  // When set, `items` still holds the batches that came before the failure, so it may be partial.
  std::optional<FileProviderError> error;
};

struct ChangesResult {
  ItemList updated;
  std::vector<ItemIdentifier> deleted;
  std::optional<SyncAnchor> anchor;
  bool moreComing = false;
  std::optional<FileProviderError> error;
};

class CollectItems final : public EnumerationObserver {
 public:
  explicit CollectItems(std::function<void(ItemsResult)> done) : done_(std::move(done)) {}
  void didEnumerate(const ItemList& items) override {
    result_.items.insert(result_.items.end(), items.begin(), items.end());
  }
  void finishEnumerating(std::optional<Page> next) override {
    result_.next = std::move(next);
    // Moving the result out leaves the observer empty: one observer serves one enumeration.
    done_(std::move(result_));
  }
  void finishEnumeratingWithError(const FileProviderError& e) override {
    result_.error = e;
    done_(std::move(result_));
  }

 private:
  std::function<void(ItemsResult)> done_;
  ItemsResult result_;
};

class CollectChanges final : public ChangeObserver {
 public:
  explicit CollectChanges(std::function<void(ChangesResult)> done) : done_(std::move(done)) {}
  void didUpdate(const ItemList& items) override {
    result_.updated.insert(result_.updated.end(), items.begin(), items.end());
  }
  void didDeleteItems(const std::vector<ItemIdentifier>& ids) override {
    result_.deleted.insert(result_.deleted.end(), ids.begin(), ids.end());
  }
  void finishEnumeratingChanges(const SyncAnchor& anchor, bool more) override {
    result_.anchor = anchor;
    result_.moreComing = more;
    done_(std::move(result_));
  }
  void finishEnumeratingWithError(const FileProviderError& e) override {
    result_.error = e;
    done_(std::move(result_));
  }

 private:
  std::function<void(ChangesResult)> done_;
  ChangesResult result_;
};

template <typename R>
std::optional<R> DomainReplica::wait(
    const std::function<std::shared_ptr<Progress>(std::function<void(R)>)>& start, Errno& failure) {
  struct Slot {
    std::mutex lock;
    std::condition_variable ready;
    std::optional<R> value;
  };
  // Shared with the callback, so a completion that comes after this function returned still writes
  // to live memory.
  auto slot = std::make_shared<Slot>();
  const std::shared_ptr<Progress> progress = start([slot](R r) {
    std::lock_guard guard(slot->lock);
    slot->value.emplace(std::move(r));
    slot->ready.notify_all();
  });
  std::int64_t units = progress ? progress->completedUnitCount() : 0;
  auto lastMove = options_.clock->now();
  std::unique_lock guard(slot->lock);
  while (!slot->value) {
    // Neither an interruption nor progress signals `ready`, so both are polled at least about
    // every 50 ms.
    slot->ready.wait_for(guard, std::chrono::milliseconds(50));
    // A result that arrived in this round wins over an interruption or stall noticed at the same
    // time.
    if (slot->value) break;
    if (progress) {
      // Once every unit is handed over, what is left (the host's answer) is the client's to time.
      const std::int64_t now = progress->completedUnitCount();
      const std::int64_t total = progress->totalUnitCount();
      // At 40 of 100 units only a changed count restarts the stall clock; at 100 of 100 a file
      // transfer restarts it every round, so it cannot time out here.
      if (now != units || (total > 0 && now >= total && progress->kind() == Progress::Kind::file)) {
        units = now;
        lastMove = options_.clock->now();
      }
    }
    // An interrupted or stalled call stops its transfer; the completion that still comes is dropped.
    const bool stalled = options_.clock->now() - lastMove >= options_.stallLimit;
    if (interrupted() || stalled) {
      // The callback takes this lock too, so a completion run from within `cancel` would deadlock
      // if it were still held.
      guard.unlock();
      if (progress) progress->cancel();
      // A call both stalled and interrupted reports ETIMEDOUT; on success `failure` is left
      // untouched.
      failure = stalled ? ETIMEDOUT : EINTR;
      return std::nullopt;
    }
  }
  return std::move(*slot->value);
}

}  // namespace quarro::platform::fileprovider
