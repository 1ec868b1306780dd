// The identity headers every orchestrator request and the region probe carry.
#pragma once

#include <quarro/platform/defaults/DefaultsStore.hpp>
#include <quarro/platform/net/http.hpp>

namespace quarro::app {

class AnalyticsIdentity {
 public:
  // Sets "X-Quarro-Platform", "X-Quarro-Version", "X-Quarro-Session" and, with analytics on,
  // "X-Quarro-Install", else "X-Quarro-Telemetry" = "off"; each replaces a header of that name.
  static void apply(platform::net::HttpRequest& request);
  static void apply(platform::net::HttpRequest& request, platform::defaults::DefaultsStore& defaults);
};

}  // namespace quarro::app
