// The account endpoints: signed-in devices, signing out everywhere, deleting the account, and the avatar
// upload.
#include "account/AccountEndpoints.hpp"

#include <boost/system/system_error.hpp>
#include <boost/url/parse.hpp>

#include "billing/SpendCapRefusals.hpp"
#include "orchestrator/ClientSupport.hpp"
#include "orchestrator/Refusals.hpp"

namespace quarro::app::account_api {
namespace {

using namespace client_support;

// A reply without "sessions" falls back to an empty list instead of failing to decode.
struct SessionsEnvelope {
  std::vector<DeviceSession> sessions;
  static auto fields() {
    return std::tuple{json::defaulted("sessions", &SessionsEnvelope::sessions, std::vector<DeviceSession>{})};
  }
};

}  // namespace

// A failed request and an undecodable body both come back as the error of the Result. As in the
// other calls here that take the client by reference, the caller must keep the client alive until
// the coroutine finishes.
auto sessions(const OrchestratorClient& client) -> Async<Result<std::vector<DeviceSession>>> {
  auto body = co_await client.request(reading("/v1/sessions"), refusals::read());
  if (!body) co_return std::unexpected(std::move(body.error()));
  auto envelope = decoded<SessionsEnvelope>(*body);
  if (!envelope) co_return std::unexpected(std::move(envelope.error()));
  co_return std::move(envelope->sessions);
}

// dropped() reduces the reply to Done, so the caller learns of success or an error and gets no
// body.
auto revokeSession(const OrchestratorClient& client, std::string id) -> Async<Done> {
  co_return dropped(co_await client.request(makeRequest("DELETE", "/v1/sessions/" + segment(id)),
                                            refusals::spendCapOrStatus()));
}

auto signOutAll(const OrchestratorClient& client) -> Async<Done> {
  co_return dropped(
      co_await client.request(makeRequest("POST", "/v1/sessions/signout-all"), refusals::spendCapOrStatus()));
}

auto deleteAccount(const OrchestratorClient& client) -> Async<Done> {
  co_return dropped(co_await client.request(acceptingJson("DELETE", "/v1/account"), refusals::messages()));
}

auto avatarUploadUrl(const OrchestratorClient& client, std::string contentType)
    -> Async<Result<AvatarUploadTarget>> {
  co_return decodedFrom<AvatarUploadTarget>(
      co_await client.request(makeRequest("POST", "/v1/account/avatar-upload-url", contentTypeThenAccept(),
                                          object("content_type", contentType)),
                              refusals::none()));
}

// Takes a bare session instead of the orchestrator client, so no access token is attached here.
// The arguments are taken by value because the coroutine frame must own them while the upload is
// suspended.
auto putAvatarBytes(UrlSession session, std::string bytes, std::string uploadUrl, std::string contentType)
    -> Async<Done> {
  // The photo goes only to an https storage link; anything else is refused before sending.
  auto url = boost::urls::parse_absolute_uri(uploadUrl);
  if (!url || url->scheme() != "https" || url->host().empty()) co_return badStatus(-1);
  platform::net::HttpRequest request;
  request.method = "PUT";
  // The parsed url is a view into uploadUrl, so it must not be read after this move.
  request.url = std::move(uploadUrl);
  request.headers.emplace_back("Content-Type", std::move(contentType));
  request.body = std::move(bytes);
  platform::net::HttpResult result;
  // A transport failure can arrive as a thrown system_error or as an error in the result; both are
  // turned into a ClientError. Other exceptions pass through to the caller.
  try {
    result = co_await session(std::move(request));
  } catch (const boost::system::system_error& e) {
    co_return std::unexpected(ClientError(thrown(e)));
  }
  if (!result) co_return std::unexpected(ClientError(std::move(result.error())));
  if (success(result->status)) co_return Done{};
  co_return badStatus(result->status);
}

}  // namespace quarro::app::account_api
