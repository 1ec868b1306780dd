// Requests carry the token in the body, never in a header; error replies name their exception in "__type".
#include "auth/CognitoClient.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>

#include <nlohmann/json.hpp>

namespace quarro::app {
namespace {

using Json = nlohmann::json;
using platform::dispatch::Async;

// The one path to the network. It resumes after an await with `client` held by reference, so the
// client must outlive the operation. On success the result is always a JSON object, which lets
// callers use find() without checking.
Async<std::expected<Json, CognitoError>> callJson(const CognitoClient& client, std::string operation,
                                                  Json body) {
  platform::net::HttpRequest request;
  request.method = "POST";
  request.url = client.endpoint();
  request.timeout = std::chrono::seconds(60);
  request.headers = {{"Content-Type", "application/x-amz-json-1.1"},
                     {"X-Amz-Target", "AWSCognitoIdentityProviderService." + operation}};
  request.body = body.dump();
  auto reply = co_await client.session(std::move(request));
  if (!reply) co_return std::unexpected(CognitoError::transport());
  // Any status outside 200 to 299 is a refusal, redirects included.
  if (reply->status < 200 || reply->status > 299)
    co_return std::unexpected(CognitoClient::refusal(reply->body));
  // With exceptions off, an empty or malformed body parses to a discarded value, which is no
  // object and so becomes {}. A success reply without a body therefore still succeeds.
  auto parsed = Json::parse(reply->body, nullptr, false);
  co_return parsed.is_object() ? std::move(parsed) : Json::object();
}

// For operations judged by the HTTP status alone: the reply's content is dropped. Where the
// content decides, as in verifySoftwareToken, callJson is used directly.
Async<CognitoClient::Done> call(const CognitoClient& client, std::string operation, Json body) {
  auto reply = co_await callJson(client, std::move(operation), std::move(body));
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  co_return CognitoClient::Done{};
}

// Bodies are built outside coroutines: g++ 12 miscompiles braced JSON with string literals inside one.
Json tokenBody(std::string token) {
  return {{"AccessToken", std::move(token)}};
}

Json codeBody(std::string token, std::string code) {
  return {{"AccessToken", std::move(token)}, {"UserCode", std::move(code)}, {"FriendlyDeviceName", "Quarro"}};
}

Json attribute(std::string name, std::string value) {
  return {{"Name", std::move(name)}, {"Value", std::move(value)}};
}

}  // namespace

// A transport error has no type, so it answers false to every name.
bool CognitoError::isService(std::string_view type) const {
  auto* s = std::get_if<Service>(&value);
  return s && s->type == type;
}

std::string CognitoError::userText() const {
  // Known types get fixed sentences; an unknown one shows the service's own message, which may be
  // blank. Callers that cannot show a blank use the overload with a fallback.
  auto* s = std::get_if<Service>(&value);
  if (!s) return "Network error. Please try again.";
  if (s->type == "NotAuthorizedException") return "Not authorized. Please sign in again.";
  if (s->type == "InvalidPasswordException") return "Password doesn't meet the requirements.";
  if (s->type == "LimitExceededException") return "Too many attempts. Please try again later.";
  // The second type is also the one verifySoftwareToken makes up for a reply that reports no
  // success.
  if (s->type == "CodeMismatchException" || s->type == "EnableSoftwareTokenMFAException")
    return "Wrong code. Check it and retry.";
  if (s->type == "ExpiredCodeException") return "That code expired. Request a new one.";
  if (s->type == "AliasExistsException") return "That email is already in use.";
  return s->message;
}

std::string CognitoError::userText(std::string_view fallback) const {
  auto text = userText();
  // An empty text counts as blank, since all_of holds for an empty range. The unsigned char
  // parameter matters: isspace is undefined for negative values, which bytes of non-ASCII text can
  // be.
  bool blank = std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
  return blank ? std::string(fallback) : text;
}

CognitoError CognitoClient::refusal(std::string_view body) {
  // A body that is not a JSON object still yields an error, with both defaults below.
  auto parsed = Json::parse(body, nullptr, false);
  std::string type = "Error";
  std::string message = "Request failed.";
  if (parsed.is_object()) {
    if (auto it = parsed.find("__type"); it != parsed.end() && it->is_string()) {
      type = it->get<std::string>();
      std::string last;
      std::size_t start = 0;
      // Keeps the last non-empty piece: "a.b#CodeMismatchException" gives "CodeMismatchException",
      // and "Foo#" gives "Foo" because its empty tail is skipped. A type of nothing but "#" stays
      // as it was.
      while (start <= type.size()) {
        auto end = type.find('#', start);
        if (end == std::string::npos) end = type.size();
        if (end > start) last = type.substr(start, end - start);
        start = end + 1;
      }
      if (!last.empty()) type = last;
    }
    // "message" wins when it is text; otherwise "Message" is tried.
    if (auto it = parsed.find("message"); it != parsed.end() && it->is_string())
      message = it->get<std::string>();
    else if (auto up = parsed.find("Message"); up != parsed.end() && up->is_string())
      message = up->get<std::string>();
  }
  return CognitoError::service(std::move(type), std::move(message));
}

CognitoClient::CognitoClient(std::string region, UrlSession session, std::string endpointPattern)
    : region(std::move(region)), session(std::move(session)), endpointPattern(std::move(endpointPattern)) {}

std::string CognitoClient::standardEndpointPattern() {
  // An empty setting counts as unset. As a default argument of the constructor, this is read anew
  // for each client built without a pattern.
  const char* setting = std::getenv("QUARRO_USER_POOL_ENDPOINT");
  return setting && *setting ? setting : "https://cognito-idp.{region}.amazonaws.com/";
}

std::string CognitoClient::endpoint() const {
  std::string out = endpointPattern;
  // The search resumes after the inserted region, so a region that itself contained the
  // placeholder would not be expanded again and the loop ends. The 8 is the length of "{region}";
  // a pattern without it is used unchanged.
  for (auto at = out.find("{region}"); at != std::string::npos; at = out.find("{region}", at + region.size()))
    out.replace(at, 8, region);
  return out;
}

// Not a coroutine itself: it builds the body and hands back the one from call(), as do the other
// operations that return call() directly.
auto CognitoClient::updateName(std::string accessToken, std::string name) const -> Async<Done> {
  return call(*this, "UpdateUserAttributes",
              {{"AccessToken", std::move(accessToken)},
               {"UserAttributes", Json::array({attribute("name", std::move(name))})}});
}

auto CognitoClient::updatePicture(std::string accessToken, std::string url) const -> Async<Done> {
  return call(*this, "UpdateUserAttributes",
              {{"AccessToken", std::move(accessToken)},
               {"UserAttributes", Json::array({attribute("picture", std::move(url))})}});
}

// Json::array makes the single name a list explicitly, rather than leaving it to how the library
// reads nested braces.
auto CognitoClient::removePicture(std::string accessToken) const -> Async<Done> {
  return call(*this, "DeleteUserAttributes",
              {{"AccessToken", std::move(accessToken)}, {"UserAttributeNames", Json::array({"picture"})}});
}

auto CognitoClient::updateEmail(std::string accessToken, std::string email) const -> Async<Done> {
  return call(*this, "UpdateUserAttributes",
              {{"AccessToken", std::move(accessToken)},
               {"UserAttributes", Json::array({attribute("email", std::move(email))})}});
}

auto CognitoClient::verifyEmail(std::string accessToken, std::string code) const -> Async<Done> {
  return call(
      *this, "VerifyUserAttribute",
      {{"AccessToken", std::move(accessToken)}, {"AttributeName", "email"}, {"Code", std::move(code)}});
}

auto CognitoClient::changePassword(std::string accessToken, std::string previous, std::string proposed) const
    -> Async<Done> {
  return call(*this, "ChangePassword",
              {{"AccessToken", std::move(accessToken)},
               {"PreviousPassword", std::move(previous)},
               {"ProposedPassword", std::move(proposed)}});
}

auto CognitoClient::associateSoftwareToken(std::string accessToken) const -> Async<Result<std::string>> {
  auto reply = co_await callJson(*this, "AssociateSoftwareToken", tokenBody(std::move(accessToken)));
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  auto it = reply->find("SecretCode");
  // A success status without a usable secret is turned into a service error, so callers never
  // receive an empty secret. The type is checked first because get_ref throws on a mismatch.
  if (it == reply->end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    co_return std::unexpected(
        CognitoError::service(std::string("Error"), std::string("Couldn't start two-factor setup.")));
  co_return it->get<std::string>();
}

auto CognitoClient::verifySoftwareToken(std::string accessToken, std::string code) const -> Async<Done> {
  auto reply =
      co_await callJson(*this, "VerifySoftwareToken", codeBody(std::move(accessToken), std::move(code)));
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  // A 2xx reply is not enough here: "Status" must read "SUCCESS". Anything else, a missing field
  // included, is reported as a wrong code.
  auto it = reply->find("Status");
  if (it == reply->end() || !it->is_string() || it->get_ref<const std::string&>() != "SUCCESS")
    co_return std::unexpected(CognitoError::service(std::string("EnableSoftwareTokenMFAException"),
                                                    std::string("Wrong code. Check it and retry.")));
  co_return Done{};
}

// One flag drives both settings, so turning the authenticator on also makes it preferred, and
// turning it off withdraws both.
auto CognitoClient::setMfaPreference(std::string accessToken, bool enabled) const -> Async<Done> {
  return call(*this, "SetUserMFAPreference",
              {{"AccessToken", std::move(accessToken)},
               {"SoftwareTokenMfaSettings", {{"Enabled", enabled}, {"PreferredMfa", enabled}}}});
}

auto CognitoClient::mfaEnabled(std::string accessToken) const -> Async<Result<bool>> {
  auto reply = co_await callJson(*this, "GetUser", tokenBody(std::move(accessToken)));
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  // A list made up of strings decides alone. An empty one qualifies too and gives false, without a
  // look at the preferred setting.
  if (auto list = reply->find("UserMFASettingList");
      list != reply->end() && list->is_array() &&
      std::all_of(list->begin(), list->end(), [](const Json& j) { return j.is_string(); })) {
    co_return std::find(list->begin(), list->end(), Json("SOFTWARE_TOKEN_MFA")) != list->end();
  }
  // Reached when the list is absent or malformed. A missing or non-text setting compares unequal
  // and gives false.
  auto preferred = reply->find("PreferredMfaSetting");
  co_return preferred != reply->end() && *preferred == Json("SOFTWARE_TOKEN_MFA");
}

auto CognitoClient::deleteUser(std::string accessToken) const -> Async<Done> {
  return call(*this, "DeleteUser", tokenBody(std::move(accessToken)));
}

}  // namespace quarro::app
