// One RTSP reply as read from the host: status, CSeq, body and lower-cased headers in arrival order.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quarro::client::rtsp {

struct RtspResponse {
  bool valid = false;
  int status = 0;
  int cseq = 0;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;

  // The first header of that exact (lower-case) name; empty when none.
  std::string header(const std::string& lowerCaseName) const;
};

}  // namespace quarro::client::rtsp
