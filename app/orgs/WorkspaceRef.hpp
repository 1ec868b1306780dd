// A workspace named in a person's or an invitation's access.
#pragma once

#include <cstddef>
#include <string>

#include "models/JsonValue.hpp"

namespace quarro::app {

struct WorkspaceRef {
  std::string id;
  std::string name;

  static json::Decoded<WorkspaceRef> fromJson(const json::Json& j);
  json::Json toJson() const;
  bool operator==(const WorkspaceRef&) const = default;
};

}  // namespace quarro::app

template <>
struct std::hash<quarro::app::WorkspaceRef> {
  std::size_t operator()(const quarro::app::WorkspaceRef& w) const noexcept {
    return std::hash<std::string>{}(w.id) * 31 + std::hash<std::string>{}(w.name);
  }
};
