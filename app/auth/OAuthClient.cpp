// Token requests carry authorization codes and refresh tokens: neither the bodies sent nor the answers
// ever reach the log.
#include "auth/OAuthClient.hpp"

#include <cstdlib>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <nlohmann/json.hpp>
#include "quarro/platform/foundation/PercentEncoding.hpp"
#include "quarro/platform/log/Logger.hpp"

namespace quarro::app {
namespace {

bool isUnreserved(unsigned char c) {
  return platform::foundation::PercentSet::unreserved().keeps(c);
}

// A query name or value: ":" "/" "?" "@" and the sub-delimiters that cannot split a pair pass; "&", "=",
// "+", "#" and spaces are escaped.
std::string queryComponent(std::string_view text) {
  return platform::foundation::percentEncode(text, platform::foundation::PercentSet::queryValue());
}

// Escapes one form value character by character, not byte by byte, because whether a character is
// kept depends on its Unicode category. The result is nothing as soon as one sequence is not valid
// UTF-8.
std::optional<std::string> formValue(std::string_view text) {
  std::string out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    // U8_NEXT moves i past the whole character, so its first byte must be remembered to cut it out
    // afterwards.
    std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return std::nullopt;
    // ASCII needs its own test, since "-", ".", "_" and "~" are in none of the three categories.
    // "é" is a letter and its two bytes pass as they are; "€" is a currency sign and becomes
    // %E2%82%AC.
    bool keep = c < 0x80 ? isUnreserved(static_cast<unsigned char>(c))
                         : (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
    // A character not kept is never unreserved, so every one of its bytes is escaped.
    const std::string_view character(text.data() + start, static_cast<std::size_t>(i - start));
    out +=
        keep ? std::string(character)
             : platform::foundation::percentEncode(character, platform::foundation::PercentSet::unreserved());
  }
  return out;
}

// Built on first use and shared by all requests.
const platform::log::Logger& logger() {
  static const platform::log::Logger log("app.quarro.auth", "oauth");
  return log;
}

}  // namespace

std::optional<OAuthTokens> OAuthTokens::fromJson(const std::string& body) {
  auto j = nlohmann::json::parse(body, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto access = j.find("access_token");
  auto id = j.find("id_token");
  auto expires = j.find("expires_in");
  // expires_in must be a JSON integer: 3600 passes, while "3600" and 3600.0 make the whole answer
  // unreadable.
  if (access == j.end() || !access->is_string() || id == j.end() || !id->is_string() || expires == j.end() ||
      !expires->is_number_integer()) {
    return std::nullopt;
  }
  OAuthTokens tokens{access->get<std::string>(), id->get<std::string>(), std::nullopt,
                     expires->get<std::int64_t>()};
  if (auto refresh = j.find("refresh_token"); refresh != j.end()) {
    // A refresh_token that is present but null is not taken as absent; it fails the answer.
    if (!refresh->is_string()) return std::nullopt;
    tokens.refreshToken = refresh->get<std::string>();
  }
  return tokens;
}

std::string OAuthError::description() const {
  switch (kind) {
    case Kind::badStatus:
      return "badStatus(" + std::to_string(status) + ")";
    case Kind::transport:
      return message;
    case Kind::decoding:
      return "the sign-in service's answer could not be read";
  }
  return {};
}

OAuthClient OAuthClient::standard(UrlSession session) {
  // The same settings as the tool's, so both can be pointed at another sign-in service.
  auto setting = [](const char* name, const char* builtIn) {
    // The variable is read anew on each call and copied at once, because a later change to the
    // environment may invalidate the pointer.
    const char* value = std::getenv(name);
    // A variable set to an empty text counts as unset; otherwise the addresses would be built
    // without a host.
    return std::string(value && *value ? value : builtIn);
  };
  return OAuthClient{setting("QUARRO_COGNITO_DOMAIN", "auth.quarro.app"),
                     setting("QUARRO_CLIENT_ID", "k4w8zq2m1x7c5v0n3b9p6r2jyd"), "app.quarro://oauth/callback",
                     "openid email profile aws.cognito.signin.user.admin", std::move(session)};
}

// The challenge must come from PKCE::makeChallenge, whose SHA-256 digest is what "S256" announces
// here. Its verifier has to be kept for exchange().
std::string OAuthClient::authorizeUrl(const std::string& challenge, const std::string& state) const {
  const std::pair<const char*, std::string> items[] = {
      {"response_type", "code"},
      {"client_id", clientId},
      {"redirect_uri", redirectUri},
      {"scope", scopes},
      {"state", state},
      {"code_challenge", challenge},
      {"code_challenge_method", "S256"},
  };
  std::string url = "https://" + domain + "/oauth2/authorize";
  char separator = '?';
  for (const auto& [name, value] : items) {
    url += separator;
    url += queryComponent(name);
    url += '=';
    // The spaces between scopes become %20, while the ":" and "/" of the redirect address stay
    // readable.
    url += queryComponent(value);
    separator = '&';
  }
  return url;
}

std::string OAuthClient::formBody(const Form& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    // Names go out unescaped, so they may hold only characters that need no escaping, as the fixed
    // names used in this class do.
    body += name;
    body += '=';
    body += formValue(value).value_or(std::string());
  }
  return body;
}

// Trades the code from the browser's callback for tokens. The verifier must be the one whose
// challenge went into authorizeUrl(), and the redirect address is sent again because OAuth
// requires it to match the one in the authorize request.
platform::dispatch::Async<OAuthClient::Result> OAuthClient::exchange(std::string code,
                                                                     std::string verifier) const {
  Form fields{{"grant_type", "authorization_code"},
              {"client_id", clientId},
              {"code", std::move(code)},
              {"redirect_uri", redirectUri},
              {"code_verifier", std::move(verifier)}};
  auto result = co_await post(std::move(fields));
  co_return result;
}

// When the answer brings no new refresh token, refreshToken stays unset in the result, so the
// caller must be ready to go on with the one it passed in.
platform::dispatch::Async<OAuthClient::Result> OAuthClient::refresh(std::string refreshToken) const {
  Form fields{
      {"grant_type", "refresh_token"}, {"client_id", clientId}, {"refresh_token", std::move(refreshToken)}};
  auto result = co_await post(std::move(fields));
  co_return result;
}

// Sends one form and turns the outcome into tokens or one of the three error kinds. The client's
// members are read only before the co_await; code added after it must keep to locals, as the
// client may not outlive the request.
platform::dispatch::Async<OAuthClient::Result> OAuthClient::post(Form fields) const {
  platform::net::HttpRequest request;
  request.method = "POST";
  request.url = "https://" + domain + "/oauth2/token";
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = formBody(fields);
  request.timeout = std::chrono::seconds(60);
  auto send = session;  // the client may be gone when the answer comes
  auto reply = co_await send(std::move(request));
  if (!reply) {
    logger().notice("token request failed: {}", reply.error().message);
    co_return std::unexpected(OAuthError{OAuthError::Kind::transport, 0, reply.error().message});
  }
  // Any status but 200 ends here, other 2xx codes included, and the body is dropped unread.
  if (reply->status != 200) {
    logger().notice("token request refused with status {}", reply->status);
    co_return std::unexpected(OAuthError{OAuthError::Kind::badStatus, reply->status, {}});
  }
  auto tokens = OAuthTokens::fromJson(reply->body);
  if (!tokens) {
    logger().notice("token answer could not be read");
    // The 200 is only informative: isRefusal() looks at the kind first, so an unreadable answer
    // never counts as a refused grant.
    co_return std::unexpected(OAuthError{OAuthError::Kind::decoding, 200, {}});
  }
  co_return std::move(*tokens);
}

}  // namespace quarro::app
