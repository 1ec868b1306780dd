// The OAuth 2.0 endpoints of the sign-in service's hosted page: the authorize address the browser opens,
// and the code exchange and token refresh, both form posts to the token endpoint. Holds no state between
// calls and never retries.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quarro/platform/dispatch/Async.hpp"

#include "orchestrator/UrlSession.hpp"

namespace quarro::app {

// The token endpoint's answer; other keys (such as the token type) are ignored.
struct OAuthTokens {
  std::string accessToken;                  // "access_token"
  std::string idToken;                      // "id_token"
  std::optional<std::string> refreshToken;  // "refresh_token", not always sent
  std::int64_t expiresIn = 0;               // "expires_in", seconds

  // Nothing when a required key is missing or of another type.
  static std::optional<OAuthTokens> fromJson(const std::string& body);
};

// Why a token request failed. Never carries a token, a code or a reply body.
struct OAuthError {
  enum class Kind {
    badStatus,  // the endpoint answered with another status than 200 (-1: no HTTP answer)
    transport,  // no answer: no network, time-out, TLS
    decoding,   // 200 without the expected JSON
  };
  Kind kind;
  int status = 0;
  std::string message;  // for transport errors

  // "badStatus(400)", the transport error's line, or "decoding".
  std::string description() const;
  // The service refused the grant itself (the code or the refresh token): 400 or 401.
  bool isRefusal() const { return kind == Kind::badStatus && (status == 400 || status == 401); }
};

class OAuthClient {
 public:
  using Result = std::expected<OAuthTokens, OAuthError>;
  using Form = std::vector<std::pair<std::string, std::string>>;

  std::string domain;  // host (and port) of the hosted page, no scheme or path
  std::string clientId;
  std::string redirectUri;
  std::string scopes;  // sent as given
  UrlSession session;

  // The application's built-in client; QUARRO_COGNITO_DOMAIN and QUARRO_CLIENT_ID override the hosted
  // page's host and the client id.
  static OAuthClient standard(UrlSession session = sharedUrlSession());

  // "https://<domain>/oauth2/authorize" with response_type, client_id, redirect_uri, scope, state,
  // code_challenge and code_challenge_method=S256, in that order.
  std::string authorizeUrl(const std::string& challenge, const std::string& state) const;
  platform::dispatch::Async<Result> exchange(std::string code, std::string verifier) const;
  platform::dispatch::Async<Result> refresh(std::string refreshToken) const;

  // name=value pairs joined by "&"; values keep only letters, marks and digits of any script and "-._~",
  // everything else as %XX per UTF-8 byte; a value that is not UTF-8 is sent empty.
  static std::string formBody(const Form& fields);

 private:
  platform::dispatch::Async<Result> post(Form fields) const;
};

}  // namespace quarro::app
