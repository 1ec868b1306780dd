// The request core of OrchestratorClient: the one request, and the decoders of the refusal bodies every
// feature may meet.
#include "orchestrator/OrchestratorClient.hpp"

#include <boost/system/system_error.hpp>
#include <boost/url/parse.hpp>
#include "quarro/platform/foundation/NotificationCenter.hpp"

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
  // A text that fails to parse leaves the result empty, and the && below then stops before scheme
  // or host is read.
  auto url = boost::urls::parse_absolute_uri(text);
  return url && (url->scheme() == "https" || url->scheme() == "http") && !url->host().empty();
}

// Reads a body as a JSON object whose listed keys, when present and not null, are text.
std::optional<json::Json> textObject(std::string_view body, std::initializer_list<const char*> keys) {
  // One listed key of another type rejects the whole body: {"error": 5} gives nothing when "error"
  // is listed, but keys that are not listed are never looked at.
  json::Json j = json::parse(body);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  for (const char* key : keys) {
    const json::Json* v = json::present(j, key);
    if (v && !v->is_string()) return std::nullopt;
  }
  return j;
}

// Call it only with an object and key that textObject has checked, since get<std::string> throws
// on a value that is not text. A missing or null key gives nothing.
std::optional<std::string> text(const json::Json& object, const char* key) {
  const json::Json* v = json::present(object, key);
  if (!v) return std::nullopt;
  return v->get<std::string>();
}

}  // namespace

OrchestratorClient::OrchestratorClient(std::string baseUrl, TokenProvider accessToken, UrlSession session)
    : baseUrl(std::move(baseUrl)), accessToken(std::move(accessToken)), session(std::move(session)) {}

// Failures come back as values, but only boost's system_error is turned into one; an exception of
// another type leaves the coroutine. The request is taken by value, so it stays alive in the frame
// across both awaits.
auto OrchestratorClient::perform(Request r) const -> Async<Result<HttpResponse>> {
  std::optional<std::string> token;
  try {
    token = co_await accessToken();
  } catch (const boost::system::system_error& e) {
    co_return std::unexpected(ClientError(thrown(e)));
  }
  // The token is settled before the URL is looked at, so a signed-out user gets unauthorized even
  // when the base URL is malformed.
  if (!token) co_return unauthorized();

  platform::net::HttpRequest request;
  request.url = baseUrl + r.path;
  if (!validUrl(request.url)) co_return badStatus(-1);
  request.method = r.method;
  request.timeout = r.timeout;
  request.headers.emplace_back("Authorization", "Bearer " + *token);
  request.headers.emplace_back("X-Quarro-Client", "desktop");
  AnalyticsIdentity::apply(request);
  // The feature's headers are appended after the common ones and replace none, so a repeated name
  // is there twice.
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

auto OrchestratorClient::request(Request r, Refusals refusals) const -> Async<Result<std::string>> {
  auto answer = co_await perform(std::move(r));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  if (answer->status == 401) co_return unauthorized();
  // The readers run before the success test so that one of them can refuse a 2xx too: with okOnly
  // in the set, a 204 ends here as a bare status instead of returning its body.
  for (const auto& read : refusals) {
    if (auto refused = read(answer->status, answer->body)) co_return std::unexpected(std::move(*refused));
  }
  if (success(answer->status)) co_return std::move(answer->body);
  co_return badStatus(answer->status);
}

// The notice and the message are read from the body separately, so {"code": "no_org", "error": ""}
// posts the notification and still returns nothing.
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
  // A missing code is an empty optional, which never equals the literal, so no notification goes
  // out.
  if (text(*j, "code") == "no_org")
    platform::foundation::NotificationCenter::defaultCenter().post(quarroNoOrganization);
}

// Unlike refusal, a JSON object without a message still gives a record: {"code": "x"} becomes an
// empty message with code "x". Callers must therefore test the message before showing it.
std::optional<OrchestratorClient::V3Refusal> OrchestratorClient::v3Refusal(std::string_view body) {
  auto j = textObject(body, {"error", "code"});
  if (!j) return std::nullopt;
  return V3Refusal{text(*j, "error").value_or(""), text(*j, "code")};
}

}  // namespace quarro::app
