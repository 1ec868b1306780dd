// One statistics snapshot of a stream session as the user interface reads it.
#pragma once

namespace quarro::bridge {

struct QuarroStreamStats {
  bool valid = false;
  double rttMs = 0;
  double rttVarianceMs = 0;
  double networkLossPct = 0;
  double hostProcLatencyMs = 0;
  double recvFps = 0;
  double bitrateMbps = 0;
};

}  // namespace quarro::bridge
