// An application the streaming host can launch, from its "/applist" reply.
#pragma once

#include <string>
#include <vector>

#include "streaming/host/XMLNode.hpp"

namespace quarro::app {

struct HostApp {
  std::string id;
  std::string title;

  // Every "App" with both an "ID" and an "AppTitle", in document order.
  static std::vector<HostApp> list(const XMLNode& root);
  bool operator==(const HostApp&) const = default;
};

}  // namespace quarro::app
