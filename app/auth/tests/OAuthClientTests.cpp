// The OAuth client against the fake sign-in service over TLS: the authorize address, the form bodies, the
// exchange with a real S256 check, refresh and refusals.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <map>

#include "quarro/platform/security/ScriptedRandomSource.hpp"
#include "quarro/testing/FakeSignIn.hpp"
#include "quarro/testing/TempDir.hpp"

#include "auth/OAuthClient.hpp"
#include "auth/PKCE.hpp"
#include "auth/tests/AuthTestSupport.hpp"

namespace quarro::app {
namespace {

using testing_support::awaitOn;

// Gives a decoded body as a map, so a test can compare all its fields at once. The map drops the
// order of the fields, and emplace keeps the first value if a name comes twice.
std::map<std::string, std::string> formOf(const std::string& body) {
  std::map<std::string, std::string> out;
  for (auto& [k, v] : quarro::testing::FakeSignIn::decodeForm(body)) out.emplace(k, v);
  return out;
}

// True only for the unpadded URL alphabet: "+", "/" and "=" all fail. Empty text passes, so
// callers check the length as well. The cast matters because isalnum is undefined for a negative
// char.
bool isBase64Url(const std::string& text) {
  return std::ranges::all_of(
      text, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; });
}

// Members are built in the order they are declared, and that order carries the setup: the
// certificates are written into dir, the fake service is given them, and http needs both the
// executor and the CA file. They are destroyed in reverse, so the client goes before the http
// client it was built on, and the directory goes last.
class OAuthClientTest : public ::testing::Test {
 protected:
  OAuthClientTest()
      : certs(quarro::testing::TestCertificates::make(dir.path().string())),
        fake({.certificates = certs}),
        http(main.executor(), {.extraCaFile = certs.caPemFile}) {
    fake.start();
    // Only the domain is changed after standard(), so the client id and the redirect address in
    // these tests are the ones standard() gives.
    client = OAuthClient::standard(urlSession(http));
    client.domain = fake.domain();
  }

  // The code the hosted page gives for this challenge, as a browser would get it.
  std::string authorize(const std::string& challenge) {
    platform::net::HttpRequest request;
    request.url = client.authorizeUrl(challenge, "st");
    // The redirect has to come back unfollowed, because the code is carried in the Location header
    // of the 302 itself.
    auto reply = awaitOn(main, http.send(std::move(request)));
    EXPECT_TRUE(reply);
    EXPECT_EQ(reply->status, 302);
    auto location = reply->header("Location").value_or("");
    // From "...?code=abc&state=st" the first cut leaves "abc&state=st" and the second "abc". If
    // the code is the last parameter, find gives npos and the whole rest is kept.
    auto code = location.substr(location.find("code=") + 5);
    return code.substr(0, code.find('&'));
  }

  quarro::testing::TempDir dir{"quarro-oauth"};
  quarro::testing::TestCertificates certs;
  quarro::testing::FakeSignIn fake;
  platform::dispatch::MainExecutor main;
  platform::net::HttpClient http;
  OAuthClient client;
};

TEST(PKCE, PairShapes) {
  // The pairs are random, so the shape is checked on twenty of them. The lengths follow from
  // base64 without padding at 6 bits a character: 64 random bytes are 512 bits, which take 86
  // characters, and a SHA-256 digest of 256 bits takes 43.
  for (int i = 0; i < 20; ++i) {
    auto pair = PKCE::makeChallenge();
    EXPECT_EQ(pair.verifier.size(), 86u);
    EXPECT_EQ(pair.challenge.size(), 43u);
    EXPECT_TRUE(isBase64Url(pair.verifier)) << pair.verifier;
    EXPECT_TRUE(isBase64Url(pair.challenge)) << pair.challenge;
  }
  // A scripted source makes the pair repeatable. Six zero bits encode as "A", so 64 zero bytes
  // give 86 of them. S256 hashes the verifier's text, not the bytes behind it, and the fixed
  // challenge pins that down.
  platform::security::ScriptedRandomSource zeros(platform::security::Bytes(64, 0));
  auto fixed = PKCE::makeChallenge(zeros);
  EXPECT_EQ(fixed.verifier, std::string(86, 'A'));
  EXPECT_EQ(fixed.challenge, "4WWa1UBjo3n3f-4Qijdqan1a49DEN7-EcgOWO9AHjfw");
}

TEST(OAuthClient, AuthorizeAddress) {
  auto client = OAuthClient::standard();
  // The whole address is compared, so the order of the parameters and their escaping are fixed
  // too. Spaces in the scope become %20, while the redirect address keeps its colon and slashes,
  // unlike in the form body.
  EXPECT_EQ(client.authorizeUrl("ch4ll-enge_", "st-ate_1"),
            "https://auth.quarro.app/oauth2/authorize?response_type=code&client_id=k4w8zq2m1x7c5v0n3b9p6r2jyd"
            "&redirect_uri=app.quarro://oauth/"
            "callback&scope=openid%20email%20profile%20aws.cognito.signin.user.admin"
            "&state=st-ate_1&code_challenge=ch4ll-enge_&code_challenge_method=S256");
}

TEST(OAuthClient, SettingsPointTheClientAtAnotherService) {
  struct Case {
    const char* domain;
    const char* clientId;
    // The expected start ends with the "&" after the client id, so a longer id that merely begins
    // the same way does not match.
    std::string start;
  };
  for (auto c : {Case{"127.0.0.1:8443", "demo-client",
                      "https://127.0.0.1:8443/oauth2/authorize?response_type=code&client_id=demo-client&"},
                 Case{"", "",
                      "https://auth.quarro.app/oauth2/"
                      "authorize?response_type=code&client_id=k4w8zq2m1x7c5v0n3b9p6r2jyd&"}}) {
    ::setenv("QUARRO_COGNITO_DOMAIN", c.domain, 1);
    ::setenv("QUARRO_CLIENT_ID", c.clientId, 1);
    // The environment belongs to the whole process. The variables are set just for this call and
    // removed before the check, so that other tests calling standard() do not pick them up.
    auto url = OAuthClient::standard().authorizeUrl("c", "s");
    ::unsetenv("QUARRO_COGNITO_DOMAIN");
    ::unsetenv("QUARRO_CLIENT_ID");
    EXPECT_TRUE(url.starts_with(c.start)) << url;
  }
}

TEST(OAuthClient, FormBodyEncoding) {
  // Escaping works on UTF-8 bytes, with upper-case hex: "€" is the three bytes E2 82 AC and
  // becomes %E2%82%AC. A space becomes %20, and a plus must be escaped because a form decoder
  // reads a bare "+" as a space.
  struct Case {
    std::string value;
    std::string encoded;
  } cases[] = {
      {"abc+/=xyz", "abc%2B%2F%3Dxyz"},
      {"app.quarro://oauth/callback", "app.quarro%3A%2F%2Foauth%2Fcallback"},
      {"a b&c~d_e-f.g", "a%20b%26c~d_e-f.g"},
      {"Grüße٣", "Grüße٣"},          // letters and digits of any script pass
      {"e\xCC\x81", "e\xCC\x81"},    // a combining mark passes
      {"€", "%E2%82%AC"},            // a symbol does not
      {std::string("\xff", 1), ""},  // not UTF-8: sent empty
  };
  for (const auto& c : cases) EXPECT_EQ(OAuthClient::formBody({{"v", c.value}}), "v=" + c.encoded) << c.value;
  EXPECT_EQ(OAuthClient::formBody({{"a", "1"}, {"b", "2"}}), "a=1&b=2");
}

TEST_F(OAuthClientTest, ExchangeChecksTheProofKeyAndRefreshKeepsWorking) {
  auto pair = PKCE::makeChallenge();
  auto code = authorize(pair.challenge);
  // The verifier of another pair does not hash to the challenge the code was given for, so the
  // service answers 400, which the client reports as a refusal.
  auto wrong = awaitOn(main, client.exchange(code, PKCE::makeChallenge().verifier));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().description(), "badStatus(400)");
  EXPECT_TRUE(wrong.error().isRefusal());

  // The second try asks for a new code instead of using the first one again. It is bound to the
  // same challenge, so pair.verifier still fits.
  code = authorize(pair.challenge);
  auto tokens = awaitOn(main, client.exchange(code, pair.verifier));
  ASSERT_TRUE(tokens) << tokens.error().description();
  EXPECT_EQ(tokens->accessToken, fake.accessTokens().back());
  ASSERT_TRUE(tokens->refreshToken);
  EXPECT_EQ(tokens->expiresIn, 3600);
  auto sent = fake.requests().back();
  EXPECT_EQ(sent.header("Content-Type"), "application/x-www-form-urlencoded");
  // Comparing whole maps also fails on a field too many, not just on a missing or wrong one.
  EXPECT_EQ(formOf(sent.body), (std::map<std::string, std::string>{{"grant_type", "authorization_code"},
                                                                   {"client_id", client.clientId},
                                                                   {"code", code},
                                                                   {"redirect_uri", client.redirectUri},
                                                                   {"code_verifier", pair.verifier}}));
  // The decoded form cannot show how a value was escaped, so the raw body is searched.
  EXPECT_NE(sent.body.find("redirect_uri=app.quarro%3A%2F%2Foauth%2Fcallback"), std::string::npos);

  // The refresh token holds "+", "/" and "=": it reaches the service intact.
  auto refreshed = awaitOn(main, client.refresh(*tokens->refreshToken));
  ASSERT_TRUE(refreshed) << refreshed.error().description();
  EXPECT_FALSE(refreshed->refreshToken) << "no rotation unless the service says so";
  EXPECT_NE(refreshed->accessToken, tokens->accessToken);
  // The escaped plus must be in the raw body; sent bare, it would reach the service as a space and
  // the token would not match.
  EXPECT_NE(fake.requests().back().body.find("%2B"), std::string::npos);

  fake.revokeRefreshTokens();
  // This is the same token that worked a moment ago, so the revocation alone explains the 400.
  auto refused = awaitOn(main, client.refresh(*tokens->refreshToken));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().description(), "badStatus(400)");
}

TEST_F(OAuthClientTest, AnswersTheServiceMayGive) {
  using quarro::testing::Reply;
  struct Case {
    const char* name;
    Reply reply;
    std::string outcome;  // "ok", "ok-no-refresh", an error description
    // True for an answer in which the service turns the token down (400, 401), false where the try
    // itself failed: a 503, a dropped connection or a body that does not decode.
    bool refusal;
  } cases[] = {
      {"no refresh token",
       {200, {}, R"({"access_token":"a","id_token":"i","expires_in":60,"token_type":"Bearer"})"},
       "ok-no-refresh",
       false},
      {"no id token", {200, {}, R"({"access_token":"a","expires_in":60})"}, "decoding", false},
      {"not json", {200, {}, "<html>"}, "decoding", false},
      {"oauth error body", {400, {}, R"({"error":"invalid_grant"})"}, "badStatus(400)", true},
      {"unauthorized", {401, {}, ""}, "badStatus(401)", true},
      {"server error", {503, {}, ""}, "badStatus(503)", false},
      {"dropped", {.closeWithoutReply = true}, "transport", false},
  };
  for (const auto& c : cases) {
    // The canned reply decides the outcome, so the refresh token "r" need not be one the fake has
    // issued.
    fake.setTokenReply(c.reply);
    auto result = awaitOn(main, client.refresh("r"));
    std::string outcome;
    if (result) {
      outcome = result->refreshToken ? "ok" : "ok-no-refresh";
    } else if (result.error().kind == OAuthError::Kind::transport) {
      outcome = "transport";
    } else if (result.error().kind == OAuthError::Kind::decoding) {
      outcome = "decoding";
    } else {
      // Transport and decoding errors are compared by kind alone. What remains is compared by
      // description, which holds the status and so tells 400 from 401.
      outcome = result.error().description();
    }
    EXPECT_EQ(outcome, c.outcome) << c.name;
    // The error is read only when there is no result; a success counts as no refusal.
    EXPECT_EQ(!result && result.error().isRefusal(), c.refusal) << c.name;
  }
}

}  // namespace
}  // namespace quarro::app
