// One RTSP request as the handshake builds it; an empty field leaves its header out.
#pragma once

#include <string>

namespace quarro::client::rtsp {

struct RtspRequest {
  std::string method;
  std::string uri;
  int cseq = 0;
  std::string contentType;
  std::string accept;
  std::string transport;
  std::string session;
  std::string body;
};

}  // namespace quarro::client::rtsp
