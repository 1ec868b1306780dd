// Good/poor status: one sample of 30 % loss or two of 15 % make it poor, one of 5 % or less makes it good.
#include "quarro/client/control/ConnectionStatusTracker.hpp"

namespace quarro::client::control {

bool ConnectionStatusTracker::sample(double loss, std::int32_t& status) {
  const bool high = loss >= 0.15;
  if (awaitingFirst_) {
    awaitingFirst_ = false;
    previousHigh_ = high;
    return false;
  }
  std::int32_t next = status_;
  if (loss >= 0.30) {
    next = kPoor;
  } else if (loss >= 0.15) {
    if (!previousHigh_) {
      previousHigh_ = true;
      return false;
    }
    next = kPoor;
  } else if (loss <= 0.05) {
    next = kGood;
  } else {
    previousHigh_ = false;
    return false;
  }
  previousHigh_ = high;
  if (next == status_) return false;
  status_ = next;
  status = next;
  return true;
}

bool ConnectionStatusTracker::tick(std::int32_t& status) {
  if (awaitingFirst_) {
    awaitingFirst_ = false;
    previousHigh_ = false;
    return false;
  }
  previousHigh_ = false;
  if (status_ == kGood) return false;
  status_ = kGood;
  status = kGood;
  return true;
}

}  // namespace quarro::client::control
