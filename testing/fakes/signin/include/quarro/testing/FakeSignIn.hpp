// A fake sign-in service over TLS on 127.0.0.1: the hosted page's authorize endpoint answers with a redirect
// to the app's callback carrying a code and the state, and the token endpoint exchanges codes (checking the
// S256 proof key for real) and refreshes tokens. Tests script other answers through server().
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "quarro/testing/FakeHttpServer.hpp"

namespace quarro::testing {

class FakeSignIn {
 public:
  struct Options {
    TestCertificates certificates;
    std::string clientId = "k4w8zq2m1x7c5v0n3b9p6r2jyd";
    std::string redirectUri = "app.quarro://oauth/callback";
  };
  explicit FakeSignIn(Options options);
  ~FakeSignIn();
  FakeSignIn(const FakeSignIn&) = delete;
  FakeSignIn& operator=(const FakeSignIn&) = delete;

  void start();
  // "127.0.0.1:PORT": the host part of the hosted page.
  std::string domain() const;

  // The claims of the ID tokens issued from now on.
  void setClaims(nlohmann::json claims);
  // The lifetime ("expires_in") of the access tokens issued from now on.
  void setExpiresIn(std::int64_t seconds);
  // Whether a refresh answers with a new refresh token.
  void setRotateRefreshTokens(bool rotate);
  // Every refresh token issued so far is refused from now on (400 "invalid_grant").
  void revokeRefreshTokens();

  // Answers every token request with `reply` instead of the real endpoint; none goes back to it.
  void setTokenReply(std::optional<Reply> reply);

  // Tokens in the order issued.
  std::vector<std::string> accessTokens() const;
  std::vector<std::string> refreshTokens() const;
  std::vector<std::string> codes() const;
  // Token requests by grant type ("authorization_code", "refresh_token").
  int tokenRequests(const std::string& grantType) const;

  std::vector<RecordedRequest> requests() const;
  FakeHttpServer& server();

  // A form body or query decoded ("+" is a space); for tests that read what the app sent.
  static std::vector<std::pair<std::string, std::string>> decodeForm(const std::string& text);
  // An unsigned ID token carrying these claims.
  static std::string idToken(const nlohmann::json& claims);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace quarro::testing
