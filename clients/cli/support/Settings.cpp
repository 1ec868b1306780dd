// Defaults of the built-in settings, read at each use so a test can point the tool elsewhere.
#include "support/Settings.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace quarro::cli {

// Supplies the tool's addresses, client id and home directory, some fixed and some taken from the
// environment with a built-in fallback. Callers of envValue cannot tell an unset variable from an
// empty one, so both lead to the fallback.
std::string envValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string defaultApiBase() {
  return "https://api.quarro.app";
}
std::string euApiBase() {
  return "https://api.eu-central-1.quarro.app";
}

std::string signInDomain() {
  auto v = envValue("QUARRO_COGNITO_DOMAIN");
  return v.empty() ? "auth.quarro.app" : v;
}

std::string oauthClientId() {
  auto v = envValue("QUARRO_CLIENT_ID");
  return v.empty() ? "k4w8zq2m1x7c5v0n3b9p6r2jyd" : v;
}

std::string workspaceDomain() {
  auto v = envValue("QUARRO_WORKSPACE_DOMAIN");
  return v.empty() ? "ws.quarro.app" : v;
}

// Drops every trailing slash, so that appending "/dashboard" yields exactly one.
std::string webSite() {
  auto v = envValue("QUARRO_WEB");
  if (v.empty()) v = "https://quarro.app";
  while (!v.empty() && v.back() == '/') v.pop_back();
  return v;
}

std::string dashboardUrl() {
  return webSite() + "/dashboard";
}
std::string billingPageUrl() {
  return webSite() + "/dashboard/billing";
}
std::string browserCommand() {
  return "xdg-open";
}

Result<std::string> homeDir() {
  auto h = envValue("HOME");
  if (!h.empty()) return h;
  // getpwuid returns static storage that a later call may overwrite, so the directory is copied
  // into a string.
  if (passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] != '\0') {
    return std::string(pw->pw_dir);
  }
  return fail("$HOME is not defined");
}

}  // namespace quarro::cli
