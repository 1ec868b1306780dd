// One saved environment version of a workspace.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/JsonCodec.hpp"

namespace quarro::app {

struct EnvVersion {
  std::int64_t version = 0;
  std::string snapshotId;
  std::int64_t sizeGb = 0;
  std::optional<std::string> createdAt;
  bool completed = false;
  std::string description;
  std::int64_t usedGb = 0;

  std::int64_t id() const { return version; }

  static auto fields() {
    using json::defaulted;
    using E = EnvVersion;
    const std::int64_t zero = 0;
    return std::tuple{
        defaulted("version", &E::version, zero),      defaulted("snapshot_id", &E::snapshotId, ""),
        defaulted("size_gb", &E::sizeGb, zero),       json::optional("created_at", &E::createdAt),
        defaulted("completed", &E::completed, false), defaulted("description", &E::description, ""),
        defaulted("used_gb", &E::usedGb, zero)};
  }
};

}  // namespace quarro::app
