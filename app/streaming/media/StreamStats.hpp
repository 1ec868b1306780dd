// One second of a running stream in figures: rates of what arrived, was decoded and shown, average decode
// time (the decoder's own) and render time (a shown picture's upload and present), the picture, the core's
// network figures, the connection status and the audio channels.
#pragma once

#include <optional>
#include <string>

namespace quarro::app {

struct StreamStats {
  int streamWidth = 0;
  int streamHeight = 0;
  std::string codec = "—";
  double incomingFps = 0;
  double decodeFps = 0;
  double renderFps = 0;
  double decodeMs = 0;
  double renderMs = 0;
  // The optional figures come from the core's once-a-second poll, none before it; the core has no source
  // for the ones marked "always none". The jitter drop is the share of the second's incoming pictures given
  // up because decoding fell behind, none when none came.
  std::optional<double> hostLatencyMinMs;  // always none
  std::optional<double> hostLatencyMaxMs;  // always none
  std::optional<double> hostLatencyAvgMs;
  std::optional<double> networkLossPercent;
  std::optional<double> jitterDropPercent;
  std::optional<double> rttMs;
  std::optional<double> rttVarianceMs;
  std::optional<double> frameQueueMs;  // always none
  std::optional<double> avgBitrateMbps;
  std::optional<double> peakBitrateMbps;  // always none
  int connectionStatus = -1;              // -1 before the first update, 0 good, 1 poor
  int audioChannels = 0;

  // "OKAY", "POOR" or "—": the host's own status when it has one, else the rates against the target.
  std::string verdict(int targetFps) const;

  friend bool operator==(const StreamStats&, const StreamStats&) = default;
};

}  // namespace quarro::app
