// A streaming host this computer has paired with: its address as used for requests, and its certificate
// as PEM. Stored as JSON with both members required.
#pragma once

#include <optional>
#include <string>

#include "models/JsonValue.hpp"

namespace quarro::app {

struct PairedHost {
  std::string address;
  std::string serverCertPEM;

  static json::Decoded<PairedHost> fromJson(const json::Json& j);
  json::Json toJson() const;
  bool operator==(const PairedHost&) const = default;
};

}  // namespace quarro::app
