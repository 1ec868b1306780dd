// One statistics snapshot of a running session.
#pragma once

namespace quarro::client {

struct SessionStats {
  bool valid = false;
  double rttMs = 0;
  double rttVarianceMs = 0;
  double networkLossPct = 0;
  double hostProcLatencyMs = 0;
  double recvFps = 0;
  double bitrateMbps = 0;
};

}  // namespace quarro::client
