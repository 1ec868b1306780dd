// Identifies one registered observer; pass it to NotificationCenter::removeObserver to stop it.
#pragma once

#include <cstdint>

namespace quarro::platform::foundation {

struct ObserverToken {
  std::uint64_t id = 0;  // 0 never names an observer

  explicit operator bool() const noexcept { return id != 0; }
  friend bool operator==(const ObserverToken&, const ObserverToken&) = default;
};

}  // namespace quarro::platform::foundation
