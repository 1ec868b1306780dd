// The identity headers every orchestrator request and the region probe carry.
#include "orchestrator/AnalyticsIdentity.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <string>

#include "quarro/platform/foundation/Uuid.hpp"

#include "models/AppInfo.hpp"

// Marks requests with the client's platform, version, run and installation, and prepares the
// environment for the command-line tool. apply reads the analytics switch from the store, lets
// headers build the list, and puts each entry on the request in place of any of the same name. The
// installation id lives in the store and is made when first needed; the version and the run's id
// are worked out once and kept in static variables. cliEnvironment stands apart: it copies the
// process environment and takes the switch as an argument.
extern char** environ;

namespace quarro::app {
namespace {

// Header names are compared without regard to case, as HTTP treats them. The characters are taken
// as unsigned because std::tolower is undefined for negative values.
bool sameName(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

void setHeader(platform::net::HeaderList& headers, std::string name, std::string value) {
  // Removes every header of this name, so exactly one is left after the append. The name is moved
  // only afterwards, since the comparison still needs it.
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

const std::string& versionText() {
  static const std::string version = [] {
    const char* v = appVersion();
    // A null or empty version becomes "dev", so the header is never sent blank.
    return std::string(v && *v ? v : "dev");
  }();
  return version;
}

std::string lowerCase(std::string text) {
  std::ranges::transform(text, text.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

bool AnalyticsIdentity::isEnabled(const platform::defaults::DefaultsStore& defaults) {
  return defaults.boolValue(enabledKey).value_or(true);
}

bool AnalyticsIdentity::isInstallId(std::string_view text) {
  // Both checks are needed: the parser judges the form, and the comparison turns away an id with
  // upper-case digits.
  return platform::foundation::Uuid::parse(text).has_value() && lowerCase(std::string(text)) == text;
}

std::string AnalyticsIdentity::installId(platform::defaults::DefaultsStore& defaults) {
  if (auto stored = defaults.string(installIdKey); stored && isInstallId(*stored)) return *stored;
  // An upper-case or malformed id is replaced by a fresh one rather than repaired.
  std::string made = platform::foundation::Uuid::random().uuidString(platform::foundation::HexCase::lower);
  (void)defaults.setString(installIdKey, made);  // a store that cannot write still gives this run an id
  return made;
}

platform::net::HeaderList AnalyticsIdentity::headers(bool enabled,
                                                     const std::function<std::string()>& install) {
  platform::net::HeaderList out{{"X-Quarro-Platform", "macos"},
                                {"X-Quarro-Version", versionText()},
                                {"X-Quarro-Session", sessionIdentifier()}};
  // With analytics off, install is not called, so no installation id is created or stored for a
  // user who opted out.
  if (enabled) {
    out.emplace_back("X-Quarro-Install", install());
  } else {
    out.emplace_back("X-Quarro-Telemetry", "off");
  }
  return out;
}

void AnalyticsIdentity::apply(platform::net::HttpRequest& request) {
  apply(request, platform::defaults::DefaultsStore::standard());
}

void AnalyticsIdentity::apply(platform::net::HttpRequest& request,
                              platform::defaults::DefaultsStore& defaults) {
  for (auto& [name, value] : headers(isEnabled(defaults), [&] { return installId(defaults); })) {
    setHeader(request.headers, name, value);
  }
}

std::map<std::string, std::string> AnalyticsIdentity::cliEnvironment(bool enabled) {
  std::map<std::string, std::string> out;
  for (char** entry = environ; entry && *entry; ++entry) {
    const char* text = *entry;
    const char* eq = std::strchr(text, '=');
    // Skips entries without "=" or without a name. The split is at the first "=", so "A=b=c" gives
    // the name "A" and the value "b=c".
    if (!eq || eq == text) continue;
    // If a name occurs twice, emplace keeps the first value.
    out.emplace(std::string(text, static_cast<std::size_t>(eq - text)), std::string(eq + 1));
  }
  // Overwrites a value the process inherited. With analytics on, an inherited value is passed
  // along as it is.
  if (!enabled) out.insert_or_assign(std::string("QUARRO_TELEMETRY"), std::string(1, '0'));
  return out;
}

}  // namespace quarro::app
