// Carries one RTSP request and its reply to the streaming host.
#pragma once

#include <string>

#include "quarro/client/Bytes.hpp"

namespace quarro::client::net {

class IRtspChannel {
 public:
  virtual ~IRtspChannel() = default;
  // 0 success, 1 no connection could be made, 2 write failed, 3 read failed (out keeps what was read).
  virtual int request(const Bytes& in, Bytes& out) = 0;
  virtual std::string lastError() const = 0;
};

}  // namespace quarro::client::net
