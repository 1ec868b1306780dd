// Each access token stands for one user; a deleted user's token is refused like a revoked one.
#include "quarro/testing/FakeUserPool.hpp"

#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

namespace quarro::testing {
namespace {

using Json = nlohmann::json;

// Plays a user pool service whose state lives in maps behind one mutex. The route handler passes
// each POST to State::handle, which records the target, lets a scripted answer win, checks content
// type and JSON, and then runs operation on the account of the access token; waits and gates are
// attached to the finished reply. The public methods that add users, script answers or read
// accounts take the same mutex, so a test sees the result of whole requests.
constexpr std::string_view kTargetPrefix = "AWSCognitoIdentityProviderService.";
constexpr const char* kBase32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// Collects bits in buffer and emits a character for every five; bits counts those still waiting.
// Bits already emitted are not cleared, since the mask with 31 hides them.
std::string base32(const std::vector<unsigned char>& bytes) {
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char b : bytes) {
    buffer = buffer << 8 | b;
    bits += 8;
    while (bits >= 5) {
      out += kBase32[(buffer >> (bits - 5)) & 31];
      bits -= 5;
    }
  }
  // Pads the last group with zero bits and writes no "=". The single byte 0xFF gives 31, then 111
  // padded to 11100, which is 28: "74".
  if (bits > 0) out += kBase32[(buffer << (5 - bits)) & 31];
  return out;
}

std::vector<unsigned char> unbase32(const std::string& text) {
  std::vector<unsigned char> out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    const char* at = std::strchr(kBase32, c >= 'a' && c <= 'z' ? c - 32 : c);
    // Skips padding, spaces and other characters outside the alphabet. strchr also finds the
    // terminating NUL when asked for it, so a NUL in the text has to be caught by testing *at.
    if (c == '=' || !at || !*at) continue;
    buffer = buffer << 5 | static_cast<std::uint32_t>(at - kBase32);
    bits += 5;
    // Fewer than eight bits left at the end are dropped: "74" holds ten bits, giving 0xFF and two
    // padding bits.
    if (bits >= 8) {
      out.push_back(static_cast<unsigned char>(buffer >> (bits - 8)));
      bits -= 8;
    }
  }
  return out;
}

std::vector<unsigned char> randomBytes(std::size_t n) {
  std::vector<unsigned char> out(n);
  RAND_bytes(out.data(), static_cast<int>(n));
  return out;
}

Reply refusal(const std::string& type, const std::string& message) {
  Json body = {{"__type", type}, {"message", message}};
  // The type appears in both the header and the body, so a client may read it from either.
  return Reply{.status = 400,
               .headers = {{"Content-Type", "application/x-amz-json-1.1"}, {"x-amzn-ErrorType", type}},
               .body = body.dump()};
}

Reply ok(const Json& body = Json::object()) {
  return Reply{
      .status = 200, .headers = {{"Content-Type", "application/x-amz-json-1.1"}}, .body = body.dump()};
}

}  // namespace

// Owned by FakeUserPool and reached from the route handler through a weak pointer. handle takes
// the mutex itself; account and operation expect it to be held already, and it is not recursive.
struct FakeUserPool::State {
  struct Account {
    User user;
    std::optional<std::string> picture;
    std::optional<std::string> pendingEmail;
    std::optional<std::string> emailCode;
    bool emailCodeExpired = false;
    std::optional<std::string> pendingSecret;
    std::optional<std::string> verifiedSecret;
    bool mfaEnabled = false;
    int wrongPasswords = 0;
    bool deleted = false;
  };
  // One answer slot per target. A positive times counts down to 0, where the script stops
  // applying; a negative one never runs out. With drop set, status and body are ignored.
  struct Scripted {
    int status = 0;
    std::string body;
    int times = 0;
    bool drop = false;
  };

  mutable std::mutex mutex;
  std::map<std::string, Account> accounts;                  // by access token
  std::map<std::string, Scripted> scripted;                 // by target
  std::map<std::string, std::chrono::milliseconds> delays;  // by target, once
  std::map<std::string, std::shared_ptr<ReplyGate>> gates;  // by target, once
  std::vector<std::string> targets;

  // A deleted account stays in the map but is reported as null, so its token behaves like an
  // unknown one.
  Account* account(const std::string& token) {
    auto it = accounts.find(token);
    return it == accounts.end() || it->second.deleted ? nullptr : &it->second;
  }
  const Account* account(const std::string& token) const {
    auto it = accounts.find(token);
    return it == accounts.end() || it->second.deleted ? nullptr : &it->second;
  }

  Reply handle(const RecordedRequest& request);
  Reply operation(const std::string& target, const Json& body);
};

Reply FakeUserPool::State::handle(const RecordedRequest& request) {
  auto target = request.header("X-Amz-Target").value_or("");
  // Held for the whole request, so operations run one at a time.
  std::lock_guard lock(mutex);
  std::string op = target.starts_with(kTargetPrefix) ? target.substr(kTargetPrefix.size()) : std::string();
  // A target without the prefix is recorded as received, while op stays empty and is refused
  // further down.
  targets.push_back(op.empty() ? target : op);
  // Scripts come before all validation, so even a malformed request gets them. They also return
  // before the delay and gate lookups, which stay in place for a later call.
  if (auto it = scripted.find(op); it != scripted.end() && it->second.times != 0) {
    if (it->second.times > 0) --it->second.times;
    if (it->second.drop) return Reply{.closeWithoutReply = true};
    return Reply{.status = it->second.status, .body = it->second.body};
  }
  if (request.header("Content-Type").value_or("") != "application/x-amz-json-1.1")
    return refusal("SerializationException", "Unexpected content type.");
  if (op.empty()) return refusal("UnknownOperationException", "Unknown target.");
  // With exceptions off, bad JSON parses to a discarded value. That is not an object, so one check
  // covers both broken syntax and other JSON types.
  auto body = Json::parse(request.body, nullptr, false);
  if (!body.is_object())
    return refusal("SerializationException", "Start of structure or map found where not expected.");
  auto reply = operation(op, body);
  // The operation has already changed the state here; a delay or gate holds back just the reply.
  // Each is erased on use and so serves one call.
  if (auto it = delays.find(op); it != delays.end()) {
    reply.delay = it->second;
    delays.erase(it);
  }
  if (auto it = gates.find(op); it != gates.end()) {
    reply.gate = std::move(it->second);
    gates.erase(it);
  }
  return reply;
}

Reply FakeUserPool::State::operation(const std::string& op, const Json& body) {
  auto token = body.value("AccessToken", std::string());
  // Checked before the operation name, so a bad token with an unknown operation gets
  // NotAuthorizedException.
  Account* a = account(token);
  if (!a) return refusal("NotAuthorizedException", "Invalid Access Token");

  if (op == "UpdateUserAttributes") {
    auto list = body.value("UserAttributes", Json::array());
    if (!list.is_array() || list.empty())
      return refusal("InvalidParameterException", "UserAttributes is required.");
    for (const auto& attribute : list) {
      auto name = attribute.value("Name", std::string());
      auto value = attribute.value("Value", std::string());
      if (name == "name") {
        a->user.name = value;
      } else if (name == "picture") {
        a->picture = value;
      } else if (name == "email") {
        // Only current addresses count as taken: another account's pendingEmail is not compared,
        // and deleted accounts free theirs. Setting one's own address again is allowed.
        for (const auto& [other, account] : accounts)
          if (other != token && !account.deleted && account.user.email == value)
            return refusal("AliasExistsException", "An account with the given email already exists.");
        // The new address waits here; user.email changes once VerifyUserAttribute receives the
        // code. Another request replaces both the address and the code.
        a->pendingEmail = value;
        char code[7];
        auto bytes = randomBytes(4);
        // The unsigned divisor makes the remainder unsigned, so a high first byte cannot give a
        // negative number. Zero padding keeps six digits: 42 becomes "000042", which with its
        // terminator fills the buffer.
        std::snprintf(code, sizeof code, "%06u",
                      (bytes[0] << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3]) % 1000000u);
        a->emailCode = code;
        a->emailCodeExpired = false;
      } else {
        return refusal("InvalidParameterException", "Attribute does not exist in the schema.");
      }
    }
    // Delivery details are returned only when the email was the sole attribute sent.
    return ok(list.size() == 1 && list[0].value("Name", "") == "email"
                  ? Json{{"CodeDeliveryDetails",
                          {{"AttributeName", "email"}, {"DeliveryMedium", "EMAIL"}, {"Destination", "***"}}}}
                  : Json::object());
  }
  if (op == "DeleteUserAttributes") {
    for (const auto& name : body.value("UserAttributeNames", Json::array()))
      if (name == "picture") a->picture.reset();
    return ok();
  }
  if (op == "VerifyUserAttribute") {
    if (body.value("AttributeName", "") != "email" || !a->emailCode)
      return refusal("InvalidParameterException", "No code was requested for this attribute.");
    // Compared before expiry, so a wrong code gets CodeMismatchException even when the stored one
    // has expired.
    if (body.value("Code", "") != *a->emailCode)
      return refusal("CodeMismatchException", "Invalid verification code provided, please try again.");
    if (a->emailCodeExpired)
      return refusal("ExpiredCodeException", "Invalid code provided, please request a code again.");
    // pendingEmail is set and cleared together with emailCode, so it has a value whenever the
    // check above passed.
    a->user.email = *a->pendingEmail;
    a->pendingEmail.reset();
    a->emailCode.reset();
    return ok();
  }
  if (op == "ChangePassword") {
    // After five wrong passwords the sixth call is refused before comparing, even if the password
    // is right. Only a successful change resets the count; a rejected new password leaves it as it
    // was.
    if (a->wrongPasswords >= 5)
      return refusal("LimitExceededException", "Attempt limit exceeded, please try after some time.");
    if (body.value("PreviousPassword", "") != a->user.password) {
      ++a->wrongPasswords;
      return refusal("NotAuthorizedException", "Incorrect username or password.");
    }
    auto proposed = body.value("ProposedPassword", std::string());
    bool hasDigit = std::ranges::any_of(proposed, [](char c) { return c >= '0' && c <= '9'; });
    // Length and one digit are the whole policy: "abcdefg1" passes.
    if (proposed.size() < 8 || !hasDigit)
      return refusal("InvalidPasswordException",
                     "Password did not conform with policy: Password must have numeric characters");
    a->user.password = proposed;
    a->wrongPasswords = 0;
    return ok();
  }
  if (op == "AssociateSoftwareToken") {
    // 20 bytes are 160 bits, exactly 32 characters with no padding. A repeated call replaces the
    // pending secret, while a verified one stays until a new code matches.
    a->pendingSecret = base32(randomBytes(20));
    return ok({{"SecretCode", *a->pendingSecret}});
  }
  if (op == "VerifySoftwareToken") {
    auto code = body.value("UserCode", std::string());
    if (code.size() != 6 || !std::ranges::all_of(code, [](char c) { return c >= '0' && c <= '9'; }))
      return refusal("InvalidParameterException",
                     "1 validation error detected: Value at 'userCode' failed to satisfy constraint");
    if (!a->pendingSecret) return refusal("InvalidParameterException", "No software token was associated.");
    auto now = std::chrono::system_clock::now();
    bool matches = false;
    // Accepts the codes of the previous, current and next 30-second step, so a slightly wrong
    // clock still matches.
    for (int step = -1; step <= 1; ++step)
      matches =
          matches || FakeUserPool::totp(*a->pendingSecret, now + std::chrono::seconds(30 * step)) == code;
    if (!matches) return refusal("EnableSoftwareTokenMFAException", "Code mismatch");
    a->verifiedSecret = a->pendingSecret;
    a->pendingSecret.reset();
    return ok({{"Status", "SUCCESS"}});
  }
  if (op == "SetUserMFAPreference") {
    auto settings = body.value("SoftwareTokenMfaSettings", Json::object());
    bool enabled = settings.value("Enabled", false);
    // Only switching on needs a verified secret; switching off works without one.
    if (enabled && !a->verifiedSecret)
      return refusal("InvalidParameterException", "User has not verified software token mfa");
    a->mfaEnabled = enabled;
    return ok();
  }
  if (op == "GetUser") {
    Json attributes = Json::array({{{"Name", "sub"}, {"Value", a->user.sub}},
                                   {{"Name", "email"}, {"Value", a->user.email}},
                                   {{"Name", "name"}, {"Value", a->user.name}}});
    Json reply = {{"Username", a->user.sub}, {"UserAttributes", attributes}};
    if (a->mfaEnabled) {
      reply["UserMFASettingList"] = Json::array({"SOFTWARE_TOKEN_MFA"});
      reply["PreferredMfaSetting"] = "SOFTWARE_TOKEN_MFA";
    }
    return ok(reply);
  }
  if (op == "DeleteUser") {
    // Marks the account instead of erasing it; account() hides it from the next lookup on.
    a->deleted = true;
    return ok();
  }
  return refusal("UnknownOperationException", "Unknown operation " + op + ".");
}

FakeUserPool::FakeUserPool(Options options)
    : state_(std::make_shared<State>()),
      server_(std::make_unique<FakeHttpServer>(
          FakeHttpServer::Options{.tls = true, .certificates = std::move(options.certificates)})) {
  // The handler holds no ownership, so a request that outlives the state gets a 503.
  std::weak_ptr<State> weak = state_;
  server_->route("POST", "/", [weak](const RecordedRequest& request) {
    auto state = weak.lock();
    return state ? state->handle(request) : Reply{.status = 503};
  });
}

FakeUserPool::~FakeUserPool() {
  server_->stop();
}

void FakeUserPool::start() {
  server_->start();
}
std::string FakeUserPool::endpoint() const {
  return server_->baseUrl() + "/";
}

void FakeUserPool::addUser(std::string accessToken, User user) {
  std::lock_guard lock(state_->mutex);
  // Assignment replaces an existing account, so reusing a token starts afresh, with no secrets,
  // codes, wrong attempts or deleted mark.
  state_->accounts[std::move(accessToken)] = State::Account{.user = std::move(user)};
}

std::optional<std::string> FakeUserPool::attribute(const std::string& accessToken,
                                                   const std::string& name) const {
  std::lock_guard lock(state_->mutex);
  const auto* a = state_->account(accessToken);
  if (!a) return std::nullopt;
  if (name == "name") return a->user.name;
  if (name == "email") return a->user.email;
  if (name == "sub") return a->user.sub;
  if (name == "picture") return a->picture;
  return std::nullopt;
}

std::optional<std::string> FakeUserPool::password(const std::string& accessToken) const {
  std::lock_guard lock(state_->mutex);
  const auto* a = state_->account(accessToken);
  return a ? std::optional(a->user.password) : std::nullopt;
}

bool FakeUserPool::mfaEnabled(const std::string& accessToken) const {
  std::lock_guard lock(state_->mutex);
  const auto* a = state_->account(accessToken);
  return a && a->mfaEnabled;
}

std::optional<std::string> FakeUserPool::pendingSecret(const std::string& accessToken) const {
  std::lock_guard lock(state_->mutex);
  const auto* a = state_->account(accessToken);
  return a ? a->pendingSecret : std::nullopt;
}

std::optional<std::string> FakeUserPool::emailCode(const std::string& accessToken) const {
  std::lock_guard lock(state_->mutex);
  const auto* a = state_->account(accessToken);
  return a ? a->emailCode : std::nullopt;
}

void FakeUserPool::expireEmailCode(const std::string& accessToken) {
  std::lock_guard lock(state_->mutex);
  // The code itself is kept: emailCode still returns it, and sending it back gets
  // ExpiredCodeException until a new one is requested.
  if (auto* a = state_->account(accessToken)) a->emailCodeExpired = true;
}

bool FakeUserPool::userExists(const std::string& accessToken) const {
  std::lock_guard lock(state_->mutex);
  return state_->account(accessToken) != nullptr;
}

void FakeUserPool::refuse(std::string target, int status, std::string body, int times) {
  std::lock_guard lock(state_->mutex);
  // Shares its slot with drop, so the later of the two calls for a target wins.
  state_->scripted[std::move(target)] = State::Scripted{status, std::move(body), times, false};
}

void FakeUserPool::delay(std::string target, std::chrono::milliseconds by) {
  std::lock_guard lock(state_->mutex);
  state_->delays[std::move(target)] = by;
}

std::shared_ptr<ReplyGate> FakeUserPool::hold(std::string target) {
  auto gate = std::make_shared<ReplyGate>();
  std::lock_guard lock(state_->mutex);
  // The state and the caller share the gate; handle later moves the state's reference into the
  // reply.
  state_->gates[std::move(target)] = gate;
  return gate;
}

void FakeUserPool::drop(std::string target) {
  std::lock_guard lock(state_->mutex);
  state_->scripted[std::move(target)] = State::Scripted{0, {}, 1, true};
}

std::string FakeUserPool::totp(const std::string& secretBase32, std::chrono::system_clock::time_point at) {
  auto key = unbase32(secretBase32);
  // Counts whole 30-second steps since the epoch: 59 seconds gives 1, and 60 gives 2.
  auto counter = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count() / 30);
  unsigned char message[8];
  // Fills the message from the end to get big-endian order, so counter 1 becomes seven zero bytes
  // and then 01.
  for (int i = 7; i >= 0; --i, counter >>= 8) message[i] = static_cast<unsigned char>(counter & 0xff);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), message, sizeof message, digest, &length);
  // The low four bits of the last digest byte pick an offset from 0 to 15. The four bytes read
  // from there end at index 18 at the latest, inside SHA-1's 20 bytes.
  int offset = digest[length - 1] & 0x0f;
  // Masking the first byte with 0x7f leaves a 31-bit number, as the standard algorithm requires.
  std::uint32_t binary = (digest[offset] & 0x7fu) << 24 | digest[offset + 1] << 16 | digest[offset + 2] << 8 |
                         digest[offset + 3];
  char code[7];
  std::snprintf(code, sizeof code, "%06u", binary % 1000000u);
  return code;
}

std::vector<RecordedRequest> FakeUserPool::requests() const {
  return server_->requests();
}

std::vector<std::string> FakeUserPool::targets() const {
  std::lock_guard lock(state_->mutex);
  // Includes scripted and refused calls, because handle records the target before deciding on an
  // answer.
  return state_->targets;
}

FakeHttpServer& FakeUserPool::server() {
  return *server_;
}

}  // namespace quarro::testing
