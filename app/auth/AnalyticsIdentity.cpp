// The identity headers every orchestrator request and the region probe carry.
#include "auth/AnalyticsIdentity.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>

#include <quarro/platform/foundation/Uuid.hpp>

#include "shell/AppInfo.hpp"

namespace quarro::app {
namespace {

constexpr const char* kAnalyticsEnabled = "quarro.analytics.enabled";
constexpr const char* kInstallId = "quarro.analytics.install-id";

bool sameName(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

void setHeader(platform::net::HeaderList& headers, std::string name, std::string value) {
  std::erase_if(headers, [&](const auto& h) { return sameName(h.first, name); });
  headers.emplace_back(std::move(name), std::move(value));
}

// This run of the application: the Unix time of its first use, fixed for the life of the process.
const std::string& sessionIdentifier() {
  static const std::string id = std::to_string(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  return id;
}

std::string installIdentifier(platform::defaults::DefaultsStore& defaults) {
  if (auto stored = defaults.string(kInstallId); stored && !stored->empty()) return *stored;
  std::string made = platform::foundation::Uuid::random().uuidString();
  std::ranges::transform(made, made.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  (void)defaults.setString(kInstallId, made);  // a store that cannot write still gives this run an id
  return made;
}

}  // namespace

void AnalyticsIdentity::apply(platform::net::HttpRequest& request) {
  apply(request, platform::defaults::DefaultsStore::standard());
}

void AnalyticsIdentity::apply(platform::net::HttpRequest& request,
                              platform::defaults::DefaultsStore& defaults) {
  const char* version = appVersion();
  setHeader(request.headers, "X-Quarro-Platform", "macos");
  setHeader(request.headers, "X-Quarro-Version", version && *version ? version : "dev");
  setHeader(request.headers, "X-Quarro-Session", sessionIdentifier());
  if (defaults.boolValue(kAnalyticsEnabled).value_or(true)) {
    setHeader(request.headers, "X-Quarro-Install", installIdentifier(defaults));
  } else {
    setHeader(request.headers, "X-Quarro-Telemetry", "off");
  }
}

}  // namespace quarro::app
