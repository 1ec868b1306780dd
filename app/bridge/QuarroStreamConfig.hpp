// The parameters of one stream session as the user interface fills them.
#pragma once

#include <optional>
#include <string>

#include "quarro/client/Bytes.hpp"

namespace quarro::bridge {

struct QuarroStreamConfig {
  std::optional<std::string> host;  // nothing resolves to an empty host
  int rtspPort = 0;
  int videoPort = 0;
  int controlPort = 0;
  int audioPort = 0;
  client::Bytes rikey;
  unsigned int rikeyid = 0;
  int codec = 0;  // 1 HEVC, anything else H.264
  int width = 0;
  int height = 0;
  int fps = 0;
  int bitrateKbps = 0;
  bool rtspEncrypted = false;
};

}  // namespace quarro::bridge
