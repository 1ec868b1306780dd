// The request core of OrchestratorClient: the request steps, the helpers with their status
// mappings, and the decoders of refusal bodies.
// g++ 12 warns wrongly about the frames of Asio coroutines at -O2.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "orchestrator/OrchestratorClient.hpp"

#include <boost/system/system_error.hpp>
#include <boost/url/parse.hpp>
#include <quarro/platform/foundation/NotificationCenter.hpp>

#include "orchestrator/AnalyticsIdentity.hpp"
#include "orchestrator/ClientSupport.hpp"

namespace quarro::app {
namespace {

using namespace client_support;
using platform::net::HttpResponse;
using platform::net::NetError;
using platform::net::NetErrorCode;

// An absolute http(s) URL with a host; anything else is refused before sending.
bool validUrl(const std::string& text) {
  auto url = boost::urls::parse_absolute_uri(text);
  return url && (url->scheme() == "https" || url->scheme() == "http") && !url->host().empty();
}

struct CapPair {
  SpendCapRefusal kind;
  std::string message;
};

// Reads a body as a JSON object whose listed keys, when present and not null, are text.
std::optional<json::Json> textObject(std::string_view body, std::initializer_list<const char*> keys) {
  json::Json j = json::parse(body);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  for (const char* key : keys) {
    const json::Json* v = json::present(j, key);
    if (v && !v->is_string()) return std::nullopt;
  }
  return j;
}

std::optional<std::string> text(const json::Json& object, const char* key) {
  const json::Json* v = json::present(object, key);
  if (!v) return std::nullopt;
  return v->get<std::string>();
}

std::optional<CapPair> capRefusal(std::string_view body) {
  auto j = textObject(body, {"error", "code"});
  if (!j) return std::nullopt;
  auto code = text(*j, "code");
  if (!code) return std::nullopt;
  auto kind = spendCapRefusal(*code);
  if (!kind) return std::nullopt;
  return CapPair{*kind, text(*j, "error").value_or("")};
}

OrchestratorError capped(CapPair pair) {
  return {OrchestratorError::Capped{pair.kind, std::move(pair.message)}};
}

// The refusal of a failed answer, else badStatus.
OrchestratorError refusalOrStatus(const HttpResponse& r) {
  if (auto e = OrchestratorClient::refusal(r.body)) return std::move(*e);
  return OrchestratorError::badStatus(r.status);
}

}  // namespace

OrchestratorClient::OrchestratorClient(std::string baseUrl, TokenProvider accessToken, UrlSession session)
    : baseUrl(std::move(baseUrl)), accessToken(std::move(accessToken)), session(std::move(session)) {}

auto OrchestratorClient::perform(Request r) const -> Async<Result<HttpResponse>> {
  std::optional<std::string> token;
  try {
    token = co_await accessToken();
  } catch (const boost::system::system_error& e) {
    co_return std::unexpected(ClientError(thrown(e)));
  }
  if (!token) co_return unauthorized();

  platform::net::HttpRequest request;
  request.url = baseUrl + r.path;
  if (!validUrl(request.url)) co_return badStatus(-1);
  request.method = r.method;
  request.timeout = r.timeout;
  request.headers.emplace_back("Authorization", "Bearer " + *token);
  request.headers.emplace_back("X-Quarro-Client", "desktop");
  AnalyticsIdentity::apply(request);
  for (auto& h : r.headers) request.headers.push_back(std::move(h));
  if (r.body) {
    auto written = json::write(*r.body);
    if (!written) co_return std::unexpected(ClientError(written.error()));
    request.body = std::move(*written);
  }

  platform::net::HttpResult result;
  try {
    result = co_await session(std::move(request));
  } catch (const boost::system::system_error& e) {
    co_return std::unexpected(ClientError(thrown(e)));
  }
  if (!result) co_return std::unexpected(ClientError(std::move(result.error())));
  co_return std::move(*result);
}

auto OrchestratorClient::get(std::string path) const -> Async<Result<std::string>> {
  auto r = co_await perform(makeRequest("GET", std::move(path), acceptJson()));
  if (!r) co_return std::unexpected(std::move(r.error()));
  if (r->status == 401) co_return unauthorized();
  if (r->status == 200) co_return std::move(r->body);
  noteNoOrganization(r->body);
  co_return badStatus(r->status);
}

auto OrchestratorClient::send(std::string method, std::string path) const -> Async<Done> {
  auto r = co_await perform(makeRequest(std::move(method), std::move(path)));
  if (!r) co_return std::unexpected(std::move(r.error()));
  if (r->status == 401) co_return unauthorized();
  if (r->status == 402) {
    if (auto pair = capRefusal(r->body)) co_return fail(capped(std::move(*pair)));
  }
  if (success(r->status)) co_return Done{};
  noteNoOrganization(r->body);
  co_return badStatus(r->status);
}

auto OrchestratorClient::control(std::string path, std::optional<std::chrono::milliseconds> timeout) const
    -> Async<Done> {
  auto r = co_await perform(makeRequest("POST", std::move(path), acceptJson(), std::nullopt,
                                        timeout.value_or(std::chrono::milliseconds{60'000})));
  if (!r) co_return std::unexpected(std::move(r.error()));
  if (r->status == 401) co_return unauthorized();
  if (r->status == 402) {
    if (auto pair = capRefusal(r->body)) co_return fail(capped(std::move(*pair)));
  }
  if (success(r->status)) co_return Done{};
  co_return fail(refusalOrStatus(*r));
}

auto OrchestratorClient::patch(std::string id, json::Json body) const -> Async<Done> {
  auto r = co_await perform(
      makeRequest("PATCH", "/v1/workstations/" + segment(id), contentTypeJson(), std::move(body)));
  if (!r) co_return std::unexpected(std::move(r.error()));
  if (r->status == 401) co_return unauthorized();
  if (success(r->status)) co_return Done{};
  co_return fail(refusalOrStatus(*r));
}

auto OrchestratorClient::sendSession(std::string method, std::string path, json::Json body,
                                     bool allow409) const -> Async<Result<std::string>> {
  auto r = co_await perform(
      makeRequest(std::move(method), std::move(path), contentTypeThenAccept(), std::move(body)));
  if (!r) co_return std::unexpected(std::move(r.error()));
  if (r->status == 401) co_return unauthorized();
  if (r->status == 409 && allow409) {
    std::optional<ActiveSession> holder;
    json::Json j = json::parse(r->body);
    if (!j.is_discarded() && j.is_object()) {
      if (const json::Json* s = json::present(j, "active_session")) {
        if (auto d = json::decodeValue<ActiveSession>(*s)) holder = std::move(*d);
      }
    }
    co_return fail({OrchestratorError::SessionHeld{std::move(holder)}});
  }
  if (success(r->status)) co_return std::move(r->body);
  co_return badStatus(r->status);
}

auto OrchestratorClient::orgRequest(std::string method, std::string path) const
    -> Async<Result<std::string>> {
  return orgRequest(std::move(method), std::move(path), std::nullopt);
}

auto OrchestratorClient::v3Data(std::string method, std::string path) const -> Async<Result<std::string>> {
  return v3Data(std::move(method), std::move(path), std::nullopt);
}

auto OrchestratorClient::orgRequest(std::string method, std::string path,
                                    std::optional<json::Json> body) const -> Async<Result<std::string>> {
  Request request{.method = std::move(method), .path = std::move(path), .headers = acceptJson()};
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = std::move(body);
  }
  auto r = co_await perform(std::move(request));
  if (!r) co_return std::unexpected(std::move(r.error()));
  if (r->status == 401) co_return unauthorized();
  if (success(r->status)) co_return std::move(r->body);
  co_return fail(refusalOrStatus(*r));
}

auto OrchestratorClient::v3Data(std::string method, std::string path, std::optional<json::Json> body,
                                std::optional<std::chrono::milliseconds> timeout,
                                std::set<int> statusOnly) const -> Async<Result<std::string>> {
  Request request{.method = std::move(method),
                  .path = std::move(path),
                  .headers = acceptJson(),
                  .timeout = timeout.value_or(std::chrono::milliseconds{20'000})};
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = std::move(body);
  }
  auto r = co_await perform(std::move(request));
  if (!r) co_return std::unexpected(std::move(r.error()));
  if (r->status == 401) co_return unauthorized();
  if (statusOnly.contains(r->status)) co_return badStatus(r->status);
  if (auto unpaid = WorkspacePayment::refusal(r->status, r->body))
    co_return fail({OrchestratorError::WorkspaceUnpaid{std::move(*unpaid)}});
  if (auto limit = MachineLimit::refusal(r->status, r->body))
    co_return fail({OrchestratorError::MachineLimitReached{std::move(*limit)}});
  auto refused = v3Refusal(r->body);
  if (r->status == 402 && refused && refused->code) {
    if (auto kind = spendCapRefusal(*refused->code)) co_return fail(capped({*kind, refused->message}));
  }
  if (success(r->status)) co_return std::move(r->body);
  if (refused && !refused->message.empty()) co_return fail(OrchestratorError::rejected(refused->message));
  co_return badStatus(r->status);
}

auto OrchestratorClient::plain(std::string method, std::string path, json::Json body, bool accept) const
    -> Async<Done> {
  Request request{.method = std::move(method), .path = std::move(path), .headers = contentTypeJson()};
  if (accept) request.headers.emplace_back("Accept", "application/json");
  request.body = std::move(body);
  auto r = co_await perform(std::move(request));
  if (!r) co_return std::unexpected(std::move(r.error()));
  if (r->status == 401) co_return unauthorized();
  if (success(r->status)) co_return Done{};
  co_return badStatus(r->status);
}

std::optional<OrchestratorError> OrchestratorClient::refusal(std::string_view body) {
  noteNoOrganization(body);
  auto j = textObject(body, {"error"});
  if (!j) return std::nullopt;
  auto message = text(*j, "error");
  if (!message || message->empty()) return std::nullopt;
  return OrchestratorError::rejected(std::move(*message));
}

void OrchestratorClient::noteNoOrganization(std::string_view body) {
  auto j = textObject(body, {"code"});
  if (!j) return;
  if (text(*j, "code") == "no_org")
    platform::foundation::NotificationCenter::defaultCenter().post(quarroNoOrganization);
}

std::optional<OrchestratorClient::V3Refusal> OrchestratorClient::v3Refusal(std::string_view body) {
  auto j = textObject(body, {"error", "code"});
  if (!j) return std::nullopt;
  return V3Refusal{text(*j, "error").value_or(""), text(*j, "code")};
}

std::string OrchestratorClient::environmentVersionPath(std::string_view workspace, std::int64_t version) {
  return "/v1/workspaces/" + segment(workspace) + "/environment/" + std::to_string(version);
}

}  // namespace quarro::app
