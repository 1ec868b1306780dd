// Reading the host's DESCRIBE and SETUP answers and writing the client's ANNOUNCE body.
#include "quarro/client/rtsp/Sdp.hpp"

#include <cctype>
#include <sstream>

#include "quarro/client/bytes/Hex.hpp"
#include "rtsp/TextUtil.hpp"

namespace quarro::client::rtsp {

namespace {

// Reads the host's answers into one shared RtspResult and writes the ANNOUNCE body from it.
// parseDescribeSdp settles the codec and encryption fields, applySetupResponse adds the details of
// each stream, and buildAnnounceSdp reads the codec and encryption fields, so it must come after
// parseDescribeSdp. Codec markers are searched for in a lower-cased copy, while attribute names
// must match the host's text exactly.
bool offersHevc(const std::string& lowered) {
  if (lowered.find("h265/90000") != std::string::npos || lowered.find("hevc/90000") != std::string::npos) {
    return true;
  }
  static constexpr std::string_view kSprop = "sprop-parameter-sets=";
  // A key followed by whitespace or by the end of the text has no value and does not count, so the
  // search moves on to the next occurrence.
  for (auto at = lowered.find(kSprop); at != std::string::npos; at = lowered.find(kSprop, at + 1)) {
    const auto next = at + kSprop.size();
    if (next < lowered.size() && !std::isspace(static_cast<unsigned char>(lowered[next]))) return true;
  }
  return false;
}

// The first line with the name decides. A missing attribute, text that is no number and a number
// that does not fit all give 0. Trimming removes the carriage return that getline leaves behind.
std::int32_t readAttribute(const std::string& sdp, const std::string& name) {
  const std::string prefix = "a=" + name + ":";
  std::istringstream lines(sdp);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(prefix, 0) != 0) continue;
    return text::parseNumber<std::int32_t>(text::trim(std::string_view(line).substr(prefix.size())))
        .value_or(0);
  }
  return 0;
}

bool isIpv6(const std::string& host) {
  return host.find(':') != std::string::npos;
}

}  // namespace

// Without a known codec marker it returns false and leaves the result untouched. HEVC needs both
// the host's offer and the client's preference.
bool parseDescribeSdp(const std::string& sdp, VideoCodec preferred, RtspResult& result) {
  const std::string lowered = text::lower(sdp);
  const bool hevc = offersHevc(lowered);
  const bool h264 = lowered.find("h264/90000") != std::string::npos;
  if (!hevc && !h264) return false;
  result.codec = (hevc && preferred == VideoCodec::hevc) ? VideoCodec::hevc : VideoCodec::h264;
  result.hostFeatureFlags = readAttribute(sdp, "x-ss-general.featureFlags");
  result.encryptionRequested = readAttribute(sdp, "x-ss-general.encryptionRequested");
  // Keeps the bit with value 4 if the host asked for it and sets the lowest bit in every case: a
  // request of 4 gives 5, and a request of 3 gives 1.
  result.encryptionEnabled = (static_cast<std::uint32_t>(result.encryptionRequested) & 4u) | 1u;
  result.audioEncrypted = (result.encryptionRequested & 4) != 0;
  return true;
}

// The port is parsed before anything is stored, so an answer without a usable port changes neither
// serverPort nor the result.
bool applySetupResponse(const RtspResponse& response, bool first, std::uint16_t& serverPort,
                        RtspResult& result) {
  static constexpr std::string_view kKey = "server_port=";
  const std::string transport = response.header("transport");
  const auto at = transport.find(kKey);
  if (at == std::string::npos) return false;
  const auto start = at + kKey.size();
  auto end = start;
  while (end < transport.size() && std::isdigit(static_cast<unsigned char>(transport[end]))) ++end;
  if (end == start) return false;
  // "server_port=48000-48001" yields 48000, since the digits end at the dash; 70000 is refused
  // because it does not fit in 16 bits.
  const auto port = text::parseNumber<std::uint16_t>(std::string_view(transport).substr(start, end - start));
  if (!port) return false;
  serverPort = *port;

  if (first) {
    const std::string session = response.header("session");
    // "abc;timeout=90" is stored as "abc". Without a semicolon, find returns npos and substr keeps
    // the whole value.
    result.session = std::string(text::trim(std::string_view(session).substr(0, session.find(';'))));
  }
  // These headers are optional and are read on every SETUP: a readable value replaces the earlier
  // one, while a missing or malformed one leaves it alone.
  if (const std::string data = response.header("x-ss-connect-data"); !data.empty()) {
    if (auto value = text::parseNumber<std::uint32_t>(text::trim(data))) result.connectData = *value;
  }
  if (const std::string ping = response.header("x-ss-ping-payload"); !ping.empty()) {
    Bytes payload = bytes::fromHex(std::string(text::trim(ping)));
    if (!payload.empty()) result.pingPayload = std::move(payload);
  }
  return true;
}

int computePacketSize(const std::string& host, bool flag) {
  if (flag) return 1392;
  return isIpv6(host) ? 1184 : 1024;
}

std::string buildAnnounceSdp(const SessionConfig& config, const RtspResult& result, const std::string& host) {
  const bool v6 = isIpv6(host);
  std::string out;
  auto line = [&out](const std::string& text) { out += text + "\r\n"; };
  // A name of "x-nv-video[0].maxFPS" with 60 becomes the line "a=x-nv-video[0].maxFPS:60".
  auto attr = [&line](const char* name, long long value) {
    line(std::string("a=") + name + ":" + std::to_string(value));
  };

  line("v=0");
  // The address stands here without the brackets that the request URI needs for IPv6.
  line(std::string("o=android 0 14 IN ") + (v6 ? "IP6" : "IP4") + " " + host);
  line("s=Quarro Streaming Client");
  line("t=0 0");
  line("m=video " + std::to_string(config.videoPort));
  const int bitrate = config.bitrateKbps;
  attr("x-nv-video[0].clientViewportWd", config.width);
  // An odd height is rounded up to the next even one, 1079 to 1080; widening before the addition
  // keeps it from overflowing an int.
  attr("x-nv-video[0].clientViewportHt",
       config.height % 2 != 0 ? static_cast<long long>(config.height) + 1 : config.height);
  attr("x-nv-video[0].maxFPS", config.fps);
  attr("x-nv-video[0].packetSize", v6 ? 1184 : 1024);
  attr("x-nv-video[0].rateControlMode", 4);
  attr("x-nv-video[0].timeoutLengthMs", 7000);
  attr("x-nv-video[0].framesWithInvalidRefThreshold", 0);
  // The starting, peak, minimum and maximum rates share one value, which leaves no range between
  // the limits.
  attr("x-nv-video[0].initialBitrateKbps", bitrate);
  attr("x-nv-video[0].initialPeakBitrateKbps", bitrate);
  attr("x-nv-video[0].vqos[0].bw.minimumBitrateKbps", bitrate);
  attr("x-nv-video[0].vqos[0].bw.maximumBitrateKbps", bitrate);
  attr("x-nv-video[0].videoEncoderSlicesPerFrame", 1);
  attr("x-nv-video[0].maxNumReferenceFrames", 1);
  // The rate is given in hundredths, so 60 frames per second becomes 6000.
  attr("x-nv-video[0].clientRefreshRateX100", static_cast<long long>(config.fps) * 100);
  attr("x-nv-video[0].dynamicRangeMode", 0);
  attr("x-nv-video[0].encoderCscMode", 0);
  // The session builds its video receiver from this same codec field, so the announced format and
  // the receiver have to agree.
  attr("x-nv-vqos[0].bitStreamFormat", result.codec == VideoCodec::hevc ? 1 : 0);
  attr("x-nv-vqos[0].fec.enable", 1);
  attr("x-nv-vqos[0].fec.minRequiredFecPackets", 2);
  attr("x-nv-vqos[0].bllFec.enable", 0);
  attr("x-nv-audio.surround.numChannels", 2);
  attr("x-nv-audio.surround.channelMask", 3);
  attr("x-nv-audio.surround.enable", 1);
  attr("x-nv-audio.surround.AudioQuality", 0);
  attr("x-nv-aqos.packetDuration", 5);
  attr("x-nv-general.useReliableUdp", 13);
  // 39 is 7 with the bit of value 32 added; the session switches audio decryption on from the same
  // flag.
  attr("x-nv-general.featureFlags", result.audioEncrypted ? 39 : 7);
  attr("x-ml-general.featureFlags", 3);
  attr("x-ss-general.encryptionEnabled", result.encryptionEnabled);
  attr("x-ss-video[0].chromaSamplingType", 0);
  // Each option fills one bit, so both together give 1 + 2 = 3.
  attr("x-ss-client.featureFlags",
       (config.clientFeatureBit0 ? 1 : 0) + 2 * (config.clientFeatureBit1 ? 1 : 0));
  return out;
}

}  // namespace quarro::client::rtsp
