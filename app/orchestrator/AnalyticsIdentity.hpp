// Which client, version, run and installation an orchestrator request comes from, or that the user turned
// usage analytics off; also the environment the app starts the command-line tool with.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "quarro/platform/defaults/DefaultsStore.hpp"
#include "quarro/platform/net/Http.hpp"

namespace quarro::app {

class AnalyticsIdentity {
 public:
  static constexpr const char* enabledKey = "quarro.analytics.enabled";
  static constexpr const char* installIdKey = "quarro.analytics.install-id";

  // The stored switch when it is a Bool; on when absent or anything else.
  static bool isEnabled(const platform::defaults::DefaultsStore& defaults);
  // The stored installation id when it is a lower-case UUID; otherwise a new one, stored and returned.
  static std::string installId(platform::defaults::DefaultsStore& defaults);
  // True for a UUID written in lower case.
  static bool isInstallId(std::string_view text);

  // "X-Quarro-Platform", "X-Quarro-Version", "X-Quarro-Session", then "X-Quarro-Install" (asked of
  // `install` only when enabled) or "X-Quarro-Telemetry" = "off".
  static platform::net::HeaderList headers(bool enabled, const std::function<std::string()>& install);

  // Sets the identity headers on the request, each replacing a header of that name; the switch is read
  // at each call.
  static void apply(platform::net::HttpRequest& request);
  static void apply(platform::net::HttpRequest& request, platform::defaults::DefaultsStore& defaults);

  // This process's environment; with analytics off, "QUARRO_TELEMETRY" is "0" in it.
  static std::map<std::string, std::string> cliEnvironment(bool enabled);
};

}  // namespace quarro::app
