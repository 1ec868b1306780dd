// RTSP request writing and reply reading.
#pragma once

#include <string>

#include "quarro/client/rtsp/RtspRequest.hpp"
#include "quarro/client/rtsp/RtspResponse.hpp"

namespace quarro::client::rtsp {

std::string serializeRequest(const RtspRequest& request, const std::string& clientVersion);
RtspResponse parseResponse(const std::string& text);

}  // namespace quarro::client::rtsp
