// Built-in endpoints and addresses of the service, each overridable from the environment.
#pragma once

#include <string>

#include "quarro/Version.hpp"

#include "support/Error.hpp"

namespace quarro::cli {

std::string envValue(const char* name);  // empty when unset

std::string defaultApiBase();  // QUARRO_API wins where callers ask for it
std::string euApiBase();
std::string signInDomain();    // QUARRO_COGNITO_DOMAIN, else the built-in domain
std::string oauthClientId();   // QUARRO_CLIENT_ID, else the built-in id
std::string webSite();         // QUARRO_WEB, else the service's public site, without a trailing "/"
std::string dashboardUrl();    // the site's "/dashboard" page
std::string billingPageUrl();  // the site's "/dashboard/billing" page
std::string browserCommand();  // the program that opens a URL: "xdg-open"

// QUARRO_WORKSPACE_DOMAIN, else the built-in domain under which workspaces answer.
std::string workspaceDomain();

inline constexpr const char* toolVersion = kToolVersion;

// The user's home: $HOME first, then the password database.
Result<std::string> homeDir();

}  // namespace quarro::cli
