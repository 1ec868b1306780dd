// Codes are single-use and bound to the client, the redirect and the proof-key challenge of their authorize
// request, as the hosted page binds them.
#include "quarro/testing/FakeSignIn.hpp"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <span>

#include "quarro/platform/foundation/Base64.hpp"
#include "quarro/platform/foundation/PercentEncoding.hpp"

namespace quarro::testing {
namespace {

std::string base64Url(const unsigned char* data, std::size_t size) {
  return platform::foundation::base64Encode(std::span(data, size), platform::foundation::Base64Style::url);
}

std::string base64Url(const std::string& text) {
  return platform::foundation::base64Encode(text, platform::foundation::Base64Style::url);
}

// The size counts raw bytes, not characters: 12 bytes become 16 base64 characters.
std::string randomText(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  RAND_bytes(raw.data(), static_cast<int>(raw.size()));
  return base64Url(raw.data(), raw.size());
}

// Recomputes the S256 proof-key challenge from a verifier, so token() can compare it with the one
// authorize() stored.
std::string s256(const std::string& verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return base64Url(digest, sizeof digest);
}

// A form value: "+" is a blank, and a malformed escape stays as it is.
std::string percentDecode(std::string_view text) {
  std::string plain(text);
  // Blanks come before escapes: "a+b%2Bc" gives "a b+c". The other way round, a decoded "%2B"
  // would turn into a blank too.
  std::replace(plain.begin(), plain.end(), '+', ' ');
  return platform::foundation::percentDecodeLoosely(plain);
}

Reply jsonReply(int status, const nlohmann::json& body) {
  return Reply{status, {{"Content-Type", "application/json"}}, body.dump()};
}

// One reply for an unknown or used code, a wrong redirect, a wrong verifier and a dead refresh
// token, so a client cannot tell them apart.
Reply invalidGrant() {
  return jsonReply(400, {{"error", "invalid_grant"}});
}

struct PendingCode {
  std::string clientId;
  std::string redirectUri;
  std::string challenge;
};

}  // namespace

// State shared by the two HTTP handlers and the public setters and getters. authorize() stores a
// pending code, token() consumes it, and issue() builds the reply and records the tokens. The
// mutex guards the fields below it; options is not changed after construction.
struct FakeSignIn::Impl {
  explicit Impl(Options o)
      : options(std::move(o)), server(FakeHttpServer::Options{true, options.certificates}) {}

  // Must stay declared before server, whose initializer reads options.certificates.
  Options options;
  FakeHttpServer server;
  mutable std::mutex mutex;
  nlohmann::json claims = {{"sub", "sub-1"}, {"email", "ada@example.com"}, {"name", "Ada Lovelace"}};
  // Only reported in the token reply; nothing here expires a token.
  std::int64_t expiresIn = 3600;
  bool rotate = false;
  std::map<std::string, PendingCode> codes;  // not yet exchanged
  // Keeps exchanged codes as well, unlike the map above.
  std::vector<std::string> issuedCodes;
  // The refresh tokens token() still accepts; the refresh vector below keeps all that were issued,
  // even after a revocation.
  std::set<std::string> liveRefresh;
  std::vector<std::string> access;
  std::vector<std::string> refresh;
  std::map<std::string, int> grants;
  std::optional<Reply> tokenReply;

  // Called with the mutex held.
  nlohmann::json issue(bool withRefresh) {
    // The running number makes tokens distinct and shows their order: the first starts with
    // "access-1-".
    auto accessToken = "access-" + std::to_string(access.size() + 1) + "-" + randomText(12);
    access.push_back(accessToken);
    nlohmann::json body = {{"access_token", accessToken},
                           {"id_token", idToken(claims)},
                           {"expires_in", expiresIn},
                           {"token_type", "Bearer"}};
    if (withRefresh) {
      // "+", "/" and "=" make the form encoding of the refresh matter.
      auto refreshToken = "refresh+" + randomText(12) + "/=";
      refresh.push_back(refreshToken);
      liveRefresh.insert(refreshToken);
      body["refresh_token"] = refreshToken;
    }
    return body;
  }

  Reply authorize(const RecordedRequest& r) {
    std::map<std::string, std::string> q;
    // emplace keeps the first value when a parameter is repeated.
    for (auto& [k, v] : decodeForm(r.query)) q.emplace(k, v);
    std::lock_guard lock(mutex);
    // Indexing a missing parameter yields an empty string, which fails its comparison. state may
    // be empty but must be present, so it is tested with contains(), before anything indexes it.
    // 43 is the length of a 32-byte SHA-256 digest in unpadded base64url.
    if (q["response_type"] != "code" || q["client_id"] != options.clientId ||
        q["redirect_uri"] != options.redirectUri || q["code_challenge_method"] != "S256" ||
        q["code_challenge"].size() != 43 || !q.contains("state")) {
      return Reply{400, {{"Content-Type", "text/plain"}}, "invalid_request"};
    }
    auto code = "code-" + randomText(16);
    codes[code] = PendingCode{q["client_id"], q["redirect_uri"], q["code_challenge"]};
    issuedCodes.push_back(code);
    // Both values are escaped so that a state such as "a&b" comes back whole, as "a%26b". The
    // redirect URI is used as it stands and must not already have a query, since "?" is appended.
    auto location =
        options.redirectUri +
        "?code=" + platform::foundation::percentEncode(code, platform::foundation::PercentSet::unreserved()) +
        "&state=" +
        platform::foundation::percentEncode(q["state"], platform::foundation::PercentSet::unreserved());
    return Reply{302, {{"Location", location}}, ""};
  }

  Reply token(const RecordedRequest& r) {
    std::map<std::string, std::string> f;
    for (auto& [k, v] : decodeForm(r.body)) f.emplace(k, v);
    std::lock_guard lock(mutex);
    // Counted before any check, so tokenRequests() includes refused and scripted requests; a
    // missing grant type counts under the empty string.
    ++grants[f["grant_type"]];
    // A scripted reply comes before the code is looked up, so the code stays usable once the
    // script is cleared.
    if (tokenReply) return *tokenReply;
    if (r.header("Content-Type") != "application/x-www-form-urlencoded" ||
        f["client_id"] != options.clientId) {
      return jsonReply(400, {{"error", "invalid_client"}});
    }
    if (f["grant_type"] == "authorization_code") {
      auto it = codes.find(f["code"]);
      if (it == codes.end()) return invalidGrant();
      // Copied because the erase below invalidates the iterator.
      PendingCode pending = it->second;
      codes.erase(it);  // single use, whatever the outcome
      if (pending.redirectUri != f["redirect_uri"] || s256(f["code_verifier"]) != pending.challenge) {
        return invalidGrant();
      }
      return jsonReply(200, issue(true));
    }
    if (f["grant_type"] == "refresh_token") {
      // The presented token is not removed here: it stays valid after a refresh, rotated or not,
      // until revokeRefreshTokens().
      if (!liveRefresh.contains(f["refresh_token"])) return invalidGrant();
      return jsonReply(200, issue(rotate));
    }
    return jsonReply(400, {{"error", "unsupported_grant_type"}});
  }
};

FakeSignIn::FakeSignIn(Options options) : impl_(std::make_shared<Impl>(std::move(options))) {
  // The server belongs to Impl and holds the handlers, so a shared_ptr captured in them would form
  // a cycle and Impl would never be destroyed. Each handler locks the weak pointer for the length
  // of its request and answers 503 when Impl is gone.
  std::weak_ptr<Impl> weak = impl_;
  impl_->server.route("GET", "/oauth2/authorize", [weak](const RecordedRequest& r) {
    auto impl = weak.lock();
    return impl ? impl->authorize(r) : Reply{503};
  });
  impl_->server.route("POST", "/oauth2/token", [weak](const RecordedRequest& r) {
    auto impl = weak.lock();
    return impl ? impl->token(r) : Reply{503};
  });
}

FakeSignIn::~FakeSignIn() {
  // Stopped while impl_ still owns the state the handlers use.
  impl_->server.stop();
}

void FakeSignIn::start() {
  impl_->server.start();
}

std::string FakeSignIn::domain() const {
  return "127.0.0.1:" + std::to_string(impl_->server.port());
}

void FakeSignIn::setClaims(nlohmann::json claims) {
  std::lock_guard lock(impl_->mutex);
  impl_->claims = std::move(claims);
}

void FakeSignIn::setExpiresIn(std::int64_t seconds) {
  std::lock_guard lock(impl_->mutex);
  impl_->expiresIn = seconds;
}

// When true, a refresh grant also returns a new refresh token; a code exchange returns one in
// either case.
void FakeSignIn::setRotateRefreshTokens(bool rotate) {
  std::lock_guard lock(impl_->mutex);
  impl_->rotate = rotate;
}

// Replaces every token endpoint answer until called with nullopt.
void FakeSignIn::setTokenReply(std::optional<Reply> reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->tokenReply = std::move(reply);
}

// Later refresh grants get invalid_grant until a new code exchange issues another token. Access
// tokens and the recorded lists are untouched.
void FakeSignIn::revokeRefreshTokens() {
  std::lock_guard lock(impl_->mutex);
  impl_->liveRefresh.clear();
}

std::vector<std::string> FakeSignIn::accessTokens() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->access;
}

std::vector<std::string> FakeSignIn::refreshTokens() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->refresh;
}

std::vector<std::string> FakeSignIn::codes() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->issuedCodes;
}

int FakeSignIn::tokenRequests(const std::string& grantType) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->grants.find(grantType);
  return it == impl_->grants.end() ? 0 : it->second;
}

std::vector<RecordedRequest> FakeSignIn::requests() const {
  return impl_->server.requests();
}

FakeHttpServer& FakeSignIn::server() {
  return impl_->server;
}

// Splits first and decodes afterwards, so an escaped "&" or "=" stays inside its value:
// "a=1&b=x%3Dy&c" gives (a, 1), (b, x=y) and (c, empty). Repeated names are kept in order, and a
// trailing "&" adds no pair.
std::vector<std::pair<std::string, std::string>> FakeSignIn::decodeForm(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto amp = text.find('&', start);
    auto part =
        std::string_view(text).substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    // Only the first "=" separates, so later ones belong to the value.
    auto eq = part.find('=');
    out.emplace_back(percentDecode(part.substr(0, eq)),
                     eq == std::string_view::npos ? std::string() : percentDecode(part.substr(eq + 1)));
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return out;
}

// Shaped like a JWT, but the third part is 32 random bytes rather than an RS256 signature, so only
// a client that does not verify signatures can accept it.
std::string FakeSignIn::idToken(const nlohmann::json& claims) {
  return base64Url(std::string(R"({"alg":"RS256","kid":"test"})")) + "." + base64Url(claims.dump()) + "." +
         randomText(32);
}

}  // namespace quarro::testing
