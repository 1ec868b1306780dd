// The claims of ID tokens: decoding, the display name, the sign-in provider; and the device identifier.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include "quarro/platform/foundation/Base64.hpp"
#include "quarro/platform/foundation/Uuid.hpp"

#include "auth/DeviceID.hpp"
#include "auth/JWT.hpp"
#include "auth/tests/AuthTestSupport.hpp"

namespace quarro::app {
namespace {

using platform::foundation::base64Encode;
using platform::foundation::Base64Style;

// Checks how claims are read out of ID tokens and how the device identifier is kept. The token
// tests build three-part tokens around a chosen JSON payload, with a fixed header and signature,
// and go through tables of claims and expected answers; malformed input is expected to give empty
// values, not errors. The device test runs against keychains that are empty, already filled or
// refusing to store.
std::string tokenWithPayload(const std::string& payload) {
  return base64Encode(std::string(R"({"alg":"none"})"), Base64Style::url) + "." +
         base64Encode(payload, Base64Style::url) + ".sig";
}

std::string token(const nlohmann::json& claims) {
  return tokenWithPayload(claims.dump());
}

TEST(JWT, PayloadDecoding) {
  // Payloads of 16, 17 and 18 bytes: 22, 23 and 24 base64url characters, needing 2, 1 and 0 "=".
  for (std::string sub : {"abcdef", "abcdefg", "abcdefgh"}) {
    auto payload = nlohmann::json{{"sub", sub}}.dump();
    EXPECT_EQ(JWT::subject(tokenWithPayload(payload)), sub) << payload.size();
  }
  // base64url's own letters: "-" and "_" stand where standard base64 has "+" and "/".
  for (std::string sub : {"?\?\?>>>", "a?\?\?>>>", "ab?\?\?>>>"}) {
    auto payload = nlohmann::json{{"sub", sub}}.dump();
    auto encoded = base64Encode(payload, Base64Style::url);
    // Guards the test data itself: without both letters in the payload, the check below would
    // prove nothing about the alphabet.
    ASSERT_NE(encoded.find('-'), std::string::npos) << encoded;
    ASSERT_NE(encoded.find('_'), std::string::npos) << encoded;
    EXPECT_EQ(JWT::subject("h." + encoded + ".sig"), sub) << encoded;
  }
  auto body = base64Encode(std::string(R"({"sub":"s1"})"), Base64Style::url);
  // Every way of failing gives an empty subject: no second piece, undecodable base64, JSON that
  // isn't an object, or a `sub` that isn't a string.
  struct Case {
    std::string token;
    std::string subject;
  } cases[] = {
      {"h." + body + ".sig", "s1"},
      {".." + body + "..", ""},  // empty pieces are dropped: the payload is the second non-empty one
      {"h.." + body, "s1"},
      {body, ""},
      {"h.!!!.sig", ""},
      {"h." + base64Encode(std::string("[1,2]"), Base64Style::url) + ".s", ""},
      {"h." + base64Encode(std::string("not json"), Base64Style::url) + ".s", ""},
      {token({{"sub", 42}}), ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(JWT::subject(c.token), c.subject) << c.token;
  // Unreadable tokens give an object, not null, so keys can be looked up without a check first.
  EXPECT_TRUE(JWT::claims("garbage").is_object());
  EXPECT_EQ(JWT::email(token({{"email", "ada@example.com"}})), "ada@example.com");
  EXPECT_EQ(JWT::picture(token({{"picture", 3}})), "");
}

TEST(JWT, DisplayName) {
  // The rows fix the order of preference: `name`, then given and family name joined by a space,
  // then the email up to its first "@". Empty or non-string values are passed over, and a lone
  // family name gets no leading space.
  struct Case {
    nlohmann::json claims;
    std::string name;
  } cases[] = {
      {{{"name", "Ada Lovelace"}, {"given_name", "A"}}, "Ada Lovelace"},
      {{{"name", ""}, {"given_name", "Ada"}}, "Ada"},
      {{{"given_name", "Ada"}, {"family_name", "Lovelace"}}, "Ada Lovelace"},
      {{{"family_name", "Lovelace"}, {"email", "x@y"}}, "Lovelace"},
      {{{"name", 7}, {"email", "ada@example.com"}}, "ada"},
      {{{"email", "a@b@c"}}, "a"},
      {{{"email", "no-at-sign"}}, "no-at-sign"},
      {nlohmann::json::object(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(JWT::name(token(c.claims)), c.name) << c.claims.dump();
}

TEST(JWT, SignInProvider) {
  using P = SignInProvider;
  auto identities = [](const nlohmann::json& list) { return nlohmann::json{{"identities", list}}; };
  // `identities` may be an array or a string holding one, and entries without a provider name are
  // skipped. If it yields nothing, the username prefix before "_" decides, with `cognito:username`
  // tried before `username`. Known providers match in either case; an unknown one keeps its own
  // spelling.
  struct Case {
    nlohmann::json claims;
    P provider;
  } cases[] = {
      {nlohmann::json::object(), P::emailPassword()},
      {{{"identities", R"([{"providerName":"GOOGLE"}])"}}, P::google()},
      {identities({{{"providerName", "SignInWithApple"}}}), P::apple()},
      {identities({{{"providerName", "apple"}}}), P::apple()},
      {identities({{{"userId", "1"}}, {{"providerName", "GitHub"}}}), P::github()},
      {identities({{{"providerName", "OktaCorp"}}}), P::other("OktaCorp")},
      {{{"identities", "not json"}, {"cognito:username", "Google_123"}}, P::google()},
      {{{"identities", nlohmann::json::array({1})}, {"username", "github_7"}}, P::github()},
      {{{"cognito:username", "signinwithapple_9"}}, P::apple()},
      {{{"cognito:username", 5}, {"username", "GOOGLE_x"}}, P::google()},
      {{{"cognito:username", "ada"}}, P::emailPassword()},
  };
  for (const auto& c : cases) EXPECT_EQ(JWT::provider(token(c.claims)), c.provider) << c.claims.dump();
  EXPECT_NE(P::other("okta"), P::other("Okta"));
}

TEST(DeviceID, KeptInTheKeychainAndMadeWhenMissingOrUnreadable) {
  testing_support::TestKeychain keychain;
  auto first = DeviceID::loadOrCreate(keychain);
  ASSERT_TRUE(platform::foundation::Uuid::parse(first));
  EXPECT_EQ(first, platform::foundation::Uuid::parse(first)->uuidString()) << "upper-case form";
  EXPECT_EQ(DeviceID::loadOrCreate(keychain), first);

  // A stored value need not be a UUID: "my-device" is kept as it is. Empty data and the bytes ff
  // fe, which are not valid UTF-8, are replaced.
  struct Case {
    std::string stored;
    bool kept;
  } cases[] = {{"my-device", true}, {"", false}, {std::string("\xff\xfe", 2), false}};
  for (const auto& c : cases) {
    testing_support::TestKeychain k;
    // Service and account must match the ones `DeviceID` uses, or the seeded value would not be
    // found.
    ASSERT_TRUE(k.add("app.quarro.device-id", "device-id", {c.stored.begin(), c.stored.end()}));
    auto id = DeviceID::loadOrCreate(k);
    if (c.kept) {
      EXPECT_EQ(id, c.stored);
    } else {
      EXPECT_TRUE(platform::foundation::Uuid::parse(id));
      // Reading the same item back shows that the new id took the bad value's place, so a later
      // load finds it.
      auto now = k.read("app.quarro.device-id", "device-id");
      ASSERT_TRUE(now);
      EXPECT_EQ(std::string(now->begin(), now->end()), id);
    }
  }

  // A keychain that refuses the new id still gives this run one.
  testing_support::TestKeychain refusing;
  refusing.refuseAdds = true;
  auto once = DeviceID::loadOrCreate(refusing);
  EXPECT_TRUE(platform::foundation::Uuid::parse(once));
  // Nothing was stored, so a second call makes another id; a caller needing a steady one must hold
  // on to the first.
  EXPECT_NE(DeviceID::loadOrCreate(refusing), once);
}

}  // namespace
}  // namespace quarro::app
