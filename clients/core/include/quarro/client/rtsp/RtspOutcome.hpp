// How a handshake ended: an error kind (0 success), a message and, for a status failure, the status.
#pragma once

#include <string>

namespace quarro::client::rtsp {

struct RtspOutcome {
  int code = 0;  // 1 connect, 2 transfer, 3 bad reply, 4 missing answer, 5 cipher, 6 framing
  std::string message;
  int detail = 0;
};

}  // namespace quarro::client::rtsp
