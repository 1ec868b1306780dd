// A workspace named in a person's or an invitation's access.
#pragma once

#include <cstddef>
#include <string>

#include "models/JsonCodec.hpp"

namespace quarro::app {

struct WorkspaceRef {
  std::string id;
  std::string name;

  static auto fields() {
    using json::defaulted;
    return std::tuple{defaulted("id", &WorkspaceRef::id, ""), defaulted("name", &WorkspaceRef::name, "")};
  }
  bool operator==(const WorkspaceRef&) const = default;
};

}  // namespace quarro::app

template <>
struct std::hash<quarro::app::WorkspaceRef> {
  std::size_t operator()(const quarro::app::WorkspaceRef& w) const noexcept {
    return std::hash<std::string>{}(w.id) * 31 + std::hash<std::string>{}(w.name);
  }
};
