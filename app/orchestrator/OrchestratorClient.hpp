// The transport to the orchestrator REST API: one HTTPS request per operation with the token and identity
// headers, every failed answer turned into an OrchestratorError. Each feature makes its own endpoints
// (<feature>/<Feature>Endpoints.hpp) of these request steps. A page makes a fresh value per operation with
// the base URL of the region it needs and an access-token provider.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <quarro/platform/dispatch/Async.hpp>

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
  static std::string environmentVersionPath(std::string_view workspace, std::int64_t version);

  // One request before its token and identity headers are added (ClientSupport.hpp).
  struct Request;

  // The request steps the features' endpoints are made of. All but `perform` answer 401 as unauthorized.
  // Token, URL, headers in order, body, one send. The answer whatever its status.
  Async<Result<platform::net::HttpResponse>> perform(Request request) const;
  // GET with "Accept": the body of a 200, else the status (noting a missing organization).
  Async<Result<std::string>> get(std::string path) const;
  // No body: 2xx is done, a 402 spend-cap refusal is `capped`, else the status.
  Async<Done> send(std::string method, std::string path) const;
  // POST with "Accept": as `send`, but a failed answer is its refusal when it has one.
  Async<Done> control(std::string path, std::optional<std::chrono::milliseconds> timeout) const;
  // PATCH of one workspace: 2xx is done, else the refusal or the status.
  Async<Done> patch(std::string id, json::Json body) const;
  // A stream-session request: a 409 is `sessionHeld` (with its holder) when allowed, else the status.
  Async<Result<std::string>> sendSession(std::string method, std::string path, json::Json body,
                                         bool allow409) const;
  // The body of a 2xx, else the refusal or the status.
  // The overloads without a body keep the JSON type out of this header's default arguments.
  Async<Result<std::string>> orgRequest(std::string method, std::string path) const;
  Async<Result<std::string>> orgRequest(std::string method, std::string path,
                                        std::optional<json::Json> body) const;
  // A workspace-scoped request: the body of a 2xx; an unpaid workspace, a machine limit, a spend cap or
  // the server's message; the statuses in `statusOnly` stay bare statuses.
  Async<Result<std::string>> v3Data(std::string method, std::string path) const;
  Async<Result<std::string>> v3Data(std::string method, std::string path, std::optional<json::Json> body,
                                    std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                                    std::set<int> statusOnly = noStatuses()) const;
  static std::set<int> noStatuses() { return {}; }
  // A JSON body, "Accept" when asked: 2xx is done, else the status.
  Async<Done> plain(std::string method, std::string path, json::Json body, bool accept) const;
};

}  // namespace quarro::app
