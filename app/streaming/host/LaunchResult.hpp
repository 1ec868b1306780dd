// Where a launched session's RTSP handshake goes, read from the launch reply's "sessionUrl0":
// "rtsp://host:port/..." or "rtspenc://..." (the encrypted RTSP framing). The port defaults to 48010.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarro::app {

struct LaunchResult {
  static constexpr int defaultRtspPort = 48010;

  std::string rtspUrl;
  std::string rtspHost;
  int rtspPort = defaultRtspPort;
  bool encrypted = false;

  // Nothing for empty text, another scheme, an empty authority or an empty host.
  static std::optional<LaunchResult> fromSessionUrl(std::string_view sessionUrl0);
  bool operator==(const LaunchResult&) const = default;
};

}  // namespace quarro::app
