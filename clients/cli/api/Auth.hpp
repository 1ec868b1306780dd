// Sign-in with the hosted service, the stored credentials and the paths of the tool's files.
#pragma once

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "support/Context.hpp"
#include "support/TimeFormat.hpp"

namespace quarro::cli {

struct Tokens {
  std::string access;
  std::string refresh;
  std::string id;
  SysTime expiresAt{};
  std::string subject;
  std::string email;
};

Result<std::string> quarroDir();
Result<std::string> credentialsPath();
Result<std::string> generatedSshConfigPath();
Result<std::string> userSshConfigPath();

Result<Tokens> loadTokens();
Status saveTokens(const Tokens& tokens);
Status clearTokens();
std::string tokensJson(const Tokens& tokens);

using Form = std::map<std::string, std::string>;
Form refreshForm(const std::string& refreshToken);
// A form as a query string with its keys in sorted order.
std::string encodeForm(const Form& form);

// One request to the token endpoint. A refusal's error carries the status as its api details.
Result<Tokens> exchange(const Context& ctx, const Form& form);
Result<std::string> accessToken(const Context& ctx);
std::pair<std::string, std::string> identityFromIdToken(const std::string& idToken);
Result<std::string> randomUrlSafe(std::size_t n);
std::string pkceChallenge(const std::string& verifier);
Status openBrowser(const std::string& url);

Status login(const Context& ctx);
Status authImport(const Context& ctx, std::FILE* input);

}  // namespace quarro::cli
