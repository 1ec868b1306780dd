// The good/poor connection status machine of the control stream.
#pragma once

#include <cstdint>

namespace quarro::client::control {

class ConnectionStatusTracker {
 public:
  static constexpr std::int32_t kUnknown = -1;
  static constexpr std::int32_t kGood = 0;
  static constexpr std::int32_t kPoor = 1;

  // A loss sample (0..1); true when the status changed, with the new one in status.
  bool sample(double loss, std::int32_t& status);
  // The periodic status tick; true when it turned the status good, with it in status.
  bool tick(std::int32_t& status);

  std::int32_t status() const { return status_; }

 private:
  bool awaitingFirst_ = true;
  std::int32_t status_ = kUnknown;
  bool previousHigh_ = false;
};

}  // namespace quarro::client::control
