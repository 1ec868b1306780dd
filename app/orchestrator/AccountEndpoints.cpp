// The account, billing and device operations of OrchestratorClient.
// g++ 12 warns wrongly about the frames of Asio coroutines at -O2.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include <boost/system/system_error.hpp>
#include <boost/url/parse.hpp>

#include "orchestrator/AccountEndpoints.hpp"
#include "orchestrator/AnalyticsIdentity.hpp"
#include "orchestrator/ClientSupport.hpp"

namespace quarro::app {
namespace {

using namespace client_support;

// Takes nothing from the reply and accepts whatever JSON value it is given, so a change in the
// shape of the payer list cannot fail workspaceInvoicesEnabled.
struct PayersEnvelope {
  static json::Decoded<PayersEnvelope> fromJson(const json::Json&) { return PayersEnvelope{}; }
  json::Json toJson() const { return json::Json::object(); }
};

// The setting stays plain text here, so a value this client does not know still decodes and
// jobEmailSetting can choose a fallback.
struct SettingBody {
  std::string setting;
  static auto fields() { return std::tuple{json::required("setting", &SettingBody::setting)}; }
};

// A reply without the list reads as no sessions, not as a failure.
struct SessionsEnvelope {
  std::vector<DeviceSession> sessions;
  static auto fields() {
    return std::tuple{json::defaulted("sessions", &SessionsEnvelope::sessions, std::vector<DeviceSession>{})};
  }
};

struct KeysEnvelope {
  std::vector<SSHKey> keys;
  static auto fields() {
    return std::tuple{json::defaulted("keys", &KeysEnvelope::keys, std::vector<SSHKey>{})};
  }
};

// Both members may be missing, so that setPayerDetails can look for a code first and otherwise try
// the general refusal.
struct PayerRefusalBody {
  std::optional<std::string> error;
  std::optional<std::string> code;
  static auto fields() {
    return std::tuple{json::optional("error", &PayerRefusalBody::error),
                      json::optional("code", &PayerRefusalBody::code)};
  }
};

// False for transport and decoding errors too, since those hold no orchestrator case to look at.
bool isBadStatus(const ClientError& e, int status) {
  auto* s = e.orchestrator<OrchestratorError::BadStatus>();
  return s && s->status == status;
}

}  // namespace

// Like the other coroutines here, takes its text by value: the arguments then live in the
// coroutine's own frame and outlast the caller's strings while it is suspended.
auto OrchestratorClient::billingOverview(std::optional<std::string> org) const
    -> Async<Result<BillingOverview>> {
  auto body = co_await get("/v1/billing/overview" + orgQuery(org));
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return decoded<BillingOverview>(*body);
}

// Three outcomes: a record, an empty optional when the server answers 501, or an error. Callers
// must check the result first and then the optional inside it.
auto OrchestratorClient::workspaceBilling(std::string id) const
    -> Async<Result<std::optional<WorkspaceBilling>>> {
  auto body = co_await get("/v1/workspaces/" + segment(id) + "/billing");
  if (!body) {
    // 501 is turned into a success without a value; any other failure, including other statuses,
    // is passed on as it came.
    if (isBadStatus(body.error(), 501)) co_return std::optional<WorkspaceBilling>{};
    co_return std::unexpected(std::move(body.error()));
  }
  // The decoded record has to be unwrapped and wrapped again, because the result here holds an
  // optional of it.
  auto billing = decoded<WorkspaceBilling>(*body);
  if (!billing) co_return std::unexpected(std::move(billing.error()));
  co_return std::optional<WorkspaceBilling>(std::move(*billing));
}

// Not a coroutine itself: the path and body are built during the call, and the task made by plain
// is handed straight back.
auto OrchestratorClient::setWorkspaceBudget(std::string id, std::int64_t capCents) const -> Async<Done> {
  return plain("PUT", "/v1/workspaces/" + segment(id) + "/budget", object("cap_cents", capCents), false);
}

auto OrchestratorClient::setSpendCap(std::int64_t capCents, std::optional<std::string> org) const
    -> Async<Done> {
  return plain("PUT", "/v1/billing/spend-cap" + orgQuery(org), object("cap_cents", capCents), false);
}

// Uses perform instead of get or plain because it needs the status and the body of a 400 together,
// to tell why the details were refused.
auto OrchestratorClient::setPayerDetails(std::string id, PayerDetails details) const -> Async<Done> {
  auto r = co_await perform(makeRequest("PUT", "/v1/payers/" + segment(id) + "/details",
                                        contentTypeThenAccept(), details.toJson()));
  if (!r) co_return std::unexpected(std::move(r.error()));
  if (r->status == 401) co_return unauthorized();
  if (r->status == 400) {
    auto refused = json::decode<PayerRefusalBody>(r->body);
    // A refusal with a code becomes a PayerDetailsRefusal, with empty text if the server sent no
    // message. Without a code the body is tried as a general refusal, and if that fails too only
    // the bare status 400 is left.
    if (refused && refused->code)
      co_return std::unexpected(
          ClientError(PayerDetailsRefusal{*refused->code, refused->error.value_or("")}));
    if (auto e = refusal(r->body)) co_return fail(std::move(*e));
    co_return badStatus(400);
  }
  if (success(r->status)) co_return Done{};
  co_return badStatus(r->status);
}

// Asks for the payers only to see whether the server answers: a readable reply means yes and 501
// means no. Any other failure stays an error, so an outage is not mistaken for the feature being
// off.
auto OrchestratorClient::workspaceInvoicesEnabled() const -> Async<Result<bool>> {
  auto body = co_await get("/v1/payers");
  if (!body) {
    if (isBadStatus(body.error(), 501)) co_return false;
    co_return std::unexpected(std::move(body.error()));
  }
  auto envelope = decoded<PayersEnvelope>(*body);
  if (!envelope) co_return std::unexpected(std::move(envelope.error()));
  co_return true;
}

auto OrchestratorClient::jobEmailSetting() const -> Async<Result<JobEmailSetting>> {
  auto body = co_await get("/v1/account/job-emails");
  if (!body) co_return std::unexpected(std::move(body.error()));
  auto answer = decoded<SettingBody>(*body);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  // A setting that fromRaw does not recognise is shown as long_ and is not reported as an error.
  co_return JobEmailSetting::fromRaw(answer->setting).value_or(JobEmailSetting{JobEmailSetting::long_});
}

auto OrchestratorClient::setJobEmailSetting(JobEmailSetting setting) const -> Async<Done> {
  return plain("PUT", "/v1/account/job-emails", object("setting", std::string(setting.rawValue())), true);
}

auto OrchestratorClient::sshKeys() const -> Async<Result<std::vector<SSHKey>>> {
  auto body = co_await get("/v1/account/ssh-keys");
  if (!body) co_return std::unexpected(std::move(body.error()));
  auto envelope = decoded<KeysEnvelope>(*body);
  if (!envelope) co_return std::unexpected(std::move(envelope.error()));
  // A member of a local variable is not moved by itself on return; without the explicit move the
  // whole list would be copied.
  co_return std::move(envelope->keys);
}

// Here the body is tried as a refusal for every status outside 200 to 299 except 401, not just for
// 400 as in setPayerDetails.
auto OrchestratorClient::addSshKey(std::string label, std::string publicKey) const -> Async<Done> {
  auto r = co_await perform(makeRequest("POST", "/v1/account/ssh-keys", contentTypeThenAccept(),
                                        object("label", label, "public_key", publicKey)));
  if (!r) co_return std::unexpected(std::move(r.error()));
  if (r->status == 401) co_return unauthorized();
  if (success(r->status)) co_return Done{};
  // Read only after success is ruled out, so the body of an accepted key is never taken for a
  // refusal.
  if (auto e = refusal(r->body)) co_return fail(std::move(*e));
  co_return badStatus(r->status);
}

auto OrchestratorClient::deleteSshKey(std::string id) const -> Async<Done> {
  return send("DELETE", "/v1/account/ssh-keys/" + segment(id));
}

auto OrchestratorClient::sessions() const -> Async<Result<std::vector<DeviceSession>>> {
  auto body = co_await get("/v1/sessions");
  if (!body) co_return std::unexpected(std::move(body.error()));
  auto envelope = decoded<SessionsEnvelope>(*body);
  if (!envelope) co_return std::unexpected(std::move(envelope.error()));
  co_return std::move(envelope->sessions);
}

auto OrchestratorClient::revokeSession(std::string id) const -> Async<Done> {
  return send("DELETE", "/v1/sessions/" + segment(id));
}

auto OrchestratorClient::signOutAll() const -> Async<Done> {
  return send("POST", "/v1/sessions/signout-all");
}

auto OrchestratorClient::referrals() const -> Async<Result<ReferralsOverview>> {
  auto body = co_await get("/v1/referrals");
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return decoded<ReferralsOverview>(*body);
}

auto OrchestratorClient::registerDevice(std::string platform, std::string token) const -> Async<Done> {
  return plain("POST", "/v1/devices", object("platform", platform, "token", token), false);
}

// Works only from its arguments and does not go through perform, so it has to set the
// authorization and identity headers itself. It returns nothing: a caller cannot learn whether the
// device was removed.
auto OrchestratorClient::unregisterDevice(UrlSession session, std::string baseUrl, std::string accessToken,
                                          std::string token) -> Async<void> {
  // The URL carries the push token: it is never logged.
  platform::net::HttpRequest request;
  request.method = "DELETE";
  request.url = baseUrl + "/v1/devices?token=" + queryValue(token);
  auto url = boost::urls::parse_absolute_uri(request.url);
  // An address without a scheme or host ends the call quietly, before anything is sent.
  if (!url || url->host().empty()) co_return;
  request.headers.emplace_back("Authorization", "Bearer " + accessToken);
  request.headers.emplace_back("X-Quarro-Client", "desktop");
  // Applied to the finished header list, because it replaces any header that has one of its names.
  AnalyticsIdentity::apply(request);
  try {
    (void)co_await session(std::move(request));
  } catch (const boost::system::system_error&) {
    // Best effort: the answer and any failure are ignored.
  }
}

// First step of changing the photo: the returned put_url is where putAvatarBytes can send the
// bytes, and public_url is where the photo is served. The error body is not read, so a failure
// carries only its status.
auto OrchestratorClient::avatarUploadUrl(std::string contentType) const -> Async<Result<AvatarUploadTarget>> {
  auto r = co_await perform(makeRequest("POST", "/v1/account/avatar-upload-url", contentTypeThenAccept(),
                                        object("content_type", contentType)));
  if (!r) co_return std::unexpected(std::move(r.error()));
  if (r->status == 401) co_return unauthorized();
  if (!success(r->status)) co_return badStatus(r->status);
  co_return decoded<AvatarUploadTarget>(r->body);
}

// Sets no header but Content-Type: the storage host gets neither the access token nor the identity
// headers.
auto OrchestratorClient::putAvatarBytes(UrlSession session, std::string bytes, std::string uploadUrl,
                                        std::string contentType) -> Async<Done> {
  // The photo goes only to an https storage link; anything else is refused before sending.
  auto url = boost::urls::parse_absolute_uri(uploadUrl);
  // -1 is no HTTP status, so this refusal can be told apart from any answer of the storage host.
  if (!url || url->scheme() != "https" || url->host().empty()) co_return badStatus(-1);
  platform::net::HttpRequest request;
  request.method = "PUT";
  // The parsed url only views the text of uploadUrl, so it must not be used after this move.
  request.url = std::move(uploadUrl);
  request.headers.emplace_back("Content-Type", std::move(contentType));
  request.body = std::move(bytes);
  platform::net::HttpResult result;
  // A failure can arrive in two ways. An exception goes through thrown, which makes an aborted
  // wait a cancellation and anything else a lost connection; an error inside the result is passed
  // on unchanged below.
  try {
    result = co_await session(std::move(request));
  } catch (const boost::system::system_error& e) {
    co_return std::unexpected(ClientError(thrown(e)));
  }
  if (!result) co_return std::unexpected(ClientError(std::move(result.error())));
  if (success(result->status)) co_return Done{};
  co_return badStatus(result->status);
}

}  // namespace quarro::app
