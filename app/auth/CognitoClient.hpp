// The client of the sign-in service's user pool: the account operations that act on the signed-in user with
// that user's own access token, one HTTPS POST each. Holds no token and never retries.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "quarro/platform/dispatch/Async.hpp"

#include "orchestrator/UrlSession.hpp"

namespace quarro::app {

struct CognitoError {
  // The service refused the call, or its reply failed a check of the client.
  struct Service {
    std::string type;  // the short exception name
    std::string message;
    bool operator==(const Service&) const = default;
  };
  // No HTTP reply: network failure, time-out or a reply that is not HTTP.
  struct Transport {
    bool operator==(const Transport&) const = default;
  };
  std::variant<Service, Transport> value;

  static CognitoError service(std::string type, std::string message) {
    return {Service{std::move(type), std::move(message)}};
  }
  static CognitoError transport() { return {Transport{}}; }
  bool isService(std::string_view type) const;
  // The sentence the user reads.
  std::string userText() const;
  // The same, or `fallback` when the service's own words are blank (an empty or spaces-only message).
  std::string userText(std::string_view fallback) const;
  bool operator==(const CognitoError&) const = default;
};

class CognitoClient {
 public:
  template <class T>
  using Result = std::expected<T, CognitoError>;
  using Done = std::expected<void, CognitoError>;
  template <class T>
  using Async = platform::dispatch::Async<T>;

  std::string region;
  UrlSession session;
  // The regional endpoint with "{region}" standing for the region: a setting, QUARRO_USER_POOL_ENDPOINT.
  std::string endpointPattern;

  explicit CognitoClient(std::string region = "us-east-1", UrlSession session = sharedUrlSession(),
                         std::string endpointPattern = standardEndpointPattern());

  static std::string standardEndpointPattern();
  // The refusal an error reply's body stands for: "__type" shortened to its last "#" piece ("Error" when
  // absent), "message" or "Message" ("Request failed." when neither is text).
  static CognitoError refusal(std::string_view body);
  std::string endpoint() const;

  Async<Done> updateName(std::string accessToken, std::string name) const;
  Async<Done> updatePicture(std::string accessToken, std::string url) const;
  Async<Done> removePicture(std::string accessToken) const;
  Async<Done> updateEmail(std::string accessToken, std::string email) const;
  Async<Done> verifyEmail(std::string accessToken, std::string code) const;
  Async<Done> changePassword(std::string accessToken, std::string previous, std::string proposed) const;
  // The shared secret of a new authenticator set-up, passed on as the service wrote it.
  Async<Result<std::string>> associateSoftwareToken(std::string accessToken) const;
  Async<Done> verifySoftwareToken(std::string accessToken, std::string code) const;
  Async<Done> setMfaPreference(std::string accessToken, bool enabled) const;
  Async<Result<bool>> mfaEnabled(std::string accessToken) const;
  Async<Done> deleteUser(std::string accessToken) const;
};

}  // namespace quarro::app
