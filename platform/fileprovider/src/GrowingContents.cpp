// The writer's word on a file still being written, and the uploader's wait for more of it.
#include "quarro/platform/fileprovider/GrowingContents.hpp"

#include <algorithm>

namespace quarro::platform::fileprovider {

void GrowingContents::grew(std::uint64_t ready) {
  {
    std::lock_guard guard(lock_);
    if (state_.whole || state_.givenUp) return;
    // Takes the larger value, so reports that arrive out of order do not move the mark back: 80
    // after 100 leaves 100.
    state_.ready = std::max(state_.ready, ready);
  }
  changed_.notify_all();
}

void GrowingContents::finish(std::uint64_t size) {
  {
    std::lock_guard guard(lock_);
    // Whichever of finish() and giveUp() comes first is final; later calls change nothing and wake
    // nobody.
    if (state_.whole || state_.givenUp) return;
    state_.ready = size;
    state_.whole = true;
  }
  changed_.notify_all();
}

void GrowingContents::giveUp() {
  {
    std::lock_guard guard(lock_);
    if (state_.whole || state_.givenUp) return;
    state_.givenUp = true;
  }
  changed_.notify_all();
}

GrowingContents::State GrowingContents::state() const {
  std::lock_guard guard(lock_);
  return state_;
}

GrowingContents::State GrowingContents::waitBeyond(std::uint64_t sent,
                                                   std::chrono::milliseconds limit) const {
  std::unique_lock guard(lock_);
  // The condition is tested under the lock before sleeping, so growth reported earlier is not
  // missed. On a time-out the state comes back unchanged, so the caller must compare ready with
  // sent itself.
  changed_.wait_for(guard, limit, [&] { return state_.ready > sent || state_.whole || state_.givenUp; });
  return state_;
}

}  // namespace quarro::platform::fileprovider
