// The answer to saving a workspace's environment as a new version.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/JsonCodec.hpp"

namespace quarro::app {

struct Promotion {
  std::int64_t version = 0;
  std::optional<std::string> note;

  static auto fields() {
    return std::tuple{json::required("version", &Promotion::version),
                      json::optional("note", &Promotion::note)};
  }
};

}  // namespace quarro::app
