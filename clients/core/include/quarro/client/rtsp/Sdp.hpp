// Reading the host's DESCRIBE and SETUP answers and writing the client's ANNOUNCE body.
#pragma once

#include <cstdint>
#include <string>

#include "quarro/client/SessionConfig.hpp"
#include "quarro/client/VideoCodec.hpp"
#include "quarro/client/rtsp/RtspResponse.hpp"
#include "quarro/client/rtsp/RtspResult.hpp"

namespace quarro::client::rtsp {

// False (result unchanged) when the SDP offers neither H.264 nor HEVC.
bool parseDescribeSdp(const std::string& sdp, VideoCodec preferred, RtspResult& result);
std::string buildAnnounceSdp(const SessionConfig& config, const RtspResult& result, const std::string& host);
// False when the transport header names no server port.
bool applySetupResponse(const RtspResponse& response, bool first, std::uint16_t& serverPort,
                        RtspResult& result);
int computePacketSize(const std::string& host, bool flag);

}  // namespace quarro::client::rtsp
