// The transport to the orchestrator REST API: one HTTPS request per operation with the token and identity
// headers, every failed answer turned into an OrchestratorError. Each feature makes its own endpoints
// (<feature>/<Feature>Endpoints.hpp) of `request` and the refusals it reads. A page makes a fresh value per
// operation with the base URL of the region it needs and an access-token provider.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarro/platform/dispatch/Async.hpp"

#include "models/JsonValue.hpp"
#include "orchestrator/ClientError.hpp"
#include "orchestrator/UrlSession.hpp"

namespace quarro::app {

// The name of the notification posted when a failed answer says the user has no organization.
inline constexpr const char* quarroNoOrganization = "quarro.noOrganization";

// An operation's awaitable refers to the client value it was given: keep that value alive
// until the operation completes (await it in the same expression, or hold the client in the task).
class OrchestratorClient {
 public:
  template <class T>
  using Async = platform::dispatch::Async<T>;
  template <class T>
  using Result = std::expected<T, ClientError>;
  using Done = std::expected<void, ClientError>;
  // Awaited once per request; nothing means nobody is signed in.
  using TokenProvider = std::function<Async<std::optional<std::string>>()>;

  std::string baseUrl;  // scheme and host, no trailing "/"
  TokenProvider accessToken;
  UrlSession session;

  OrchestratorClient(std::string baseUrl, TokenProvider accessToken, UrlSession session = sharedUrlSession());

  // The refusal of a failed answer: `rejected` when the body has a non-empty "error".
  // Posts the no-organization notification first when the body says so.
  static std::optional<OrchestratorError> refusal(std::string_view body);
  // Posts "quarro.noOrganization" when the body's "code" is "no_org".
  static void noteNoOrganization(std::string_view body);
  // The message and code of a workspace-scoped refusal body.
  struct V3Refusal {
    std::string message;
    std::optional<std::string> code;
  };
  static std::optional<V3Refusal> v3Refusal(std::string_view body);

  // One request before its token and identity headers are added (ClientSupport.hpp).
  struct Request;
  // Reads one refusal of an answer (any status but 401); nothing lets the next reader try.
  using RefusalReader = std::function<std::optional<ClientError>(int status, std::string_view body)>;
  // The refusals a request reads, in order (orchestrator/Refusals.hpp and the features' own sets).
  using Refusals = std::vector<RefusalReader>;

  // The one request: token, URL, headers in order, body, one send. 401 is unauthorized; then the first
  // refusal read; then the body of a 2xx, else the bare status.
  Async<Result<std::string>> request(Request request, Refusals refusals) const;

 private:
  // The answer whatever its status.
  Async<Result<platform::net::HttpResponse>> perform(Request request) const;
};

}  // namespace quarro::app
