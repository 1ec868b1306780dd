/*
 * Turns environment settings into bare https roots and a host name, with built-in fallbacks for
 * the roots.
 */
#include "settings/SettingsLinks.hpp"

#include <cstdlib>
#include <string_view>

#include "billing/WebBilling.hpp"

namespace quarro::app {
namespace {

// "https://" and a host (with an optional port), nothing after it; else the fallback.
std::string httpsRoot(const char* variable, std::string fallback) {
  const char* set = std::getenv(variable);
  std::string root = set ? set : "";
  while (!root.empty() && root.back() == '/') root.pop_back();
  constexpr std::string_view scheme = "https://";
  if (!root.starts_with(scheme) || root.size() == scheme.size()) return fallback;
  // Trailing slashes are gone by now, so "h:8443/" passes as "h:8443", while a path as in "h/x"
  // gives the fallback.
  if (root.find_first_of("/?#@ ", scheme.size()) != std::string::npos) return fallback;
  return root;
}

}  // namespace

std::string SettingsLinks::webDomain() {
  auto root = WebBilling::siteRoot();
  // Cuts the scheme, then everything from the first slash; a port stays.
  if (auto at = root.find("://"); at != std::string::npos) root.erase(0, at + 3);
  if (auto slash = root.find('/'); slash != std::string::npos) root.erase(slash);
  return root;
}

std::string SettingsLinks::hostedConnector() {
  return httpsRoot("QUARRO_MCP_URL", "https://mcp.quarro.app");
}

std::string SettingsLinks::directoryUrl() {
  // Built on the first call and kept, whereas hostedConnector reads its variable each time.
  static const std::string url =
      httpsRoot("QUARRO_ASSISTANT_DIRECTORY", "https://claude.ai") + "/directory/quarro";
  return url;
}

}  // namespace quarro::app
