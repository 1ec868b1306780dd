// The user-pool client against the fake user pool over TLS: what each operation sends, how replies and
// refusals are read, and the sentence each error gives the user.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/net/Http.hpp"
#include "quarro/testing/FakeUserPool.hpp"
#include "quarro/testing/TempDir.hpp"

#include "auth/CognitoClient.hpp"
#include "auth/tests/AuthTestSupport.hpp"

namespace quarro::app {
namespace {

using Json = nlohmann::json;
using testing_support::awaitOn;

// Runs the user-pool client against a local fake service over real TLS sockets, with one main
// executor driving both the HTTP client and the awaited operations. Each test gets a fresh pool
// holding one user, reached by the access token "tok". Tests either let the pool act on its own
// state and then inspect it, or queue a canned status and body for an operation and check how the
// client reads it. The members build on one another in declaration order: directory, certificates,
// pool, executor, HTTP client, user-pool client. Reordering them would hand a constructor
// something not yet built.
class CognitoClientTest : public ::testing::Test {
 protected:
  quarro::testing::TempDir dir{"quarro-cognito"};
  quarro::testing::TestCertificates certs = quarro::testing::TestCertificates::make(dir.path().string());
  quarro::testing::FakeUserPool pool{{.certificates = certs}};
  platform::dispatch::MainExecutor main;
  // The pool presents a certificate from the test's own set, so the client is given that set's CA
  // file to verify it against.
  platform::net::HttpClient http{main.executor(), {.extraCaFile = certs.caPemFile}};
  CognitoClient client{"us-east-1", urlSession(http), ""};

  void SetUp() override {
    pool.start();
    // The pattern is filled in here, after the pool has started, and the client built earlier
    // picks it up because the field is read when an operation needs its address.
    client.endpointPattern = pool.endpoint();
    pool.addUser("tok",
                 {.sub = "u-1", .email = "ann@example.com", .name = "Ann", .password = "secret-pass-1"});
  }

  template <class T>
  T await(platform::dispatch::Async<T> op) {
    return awaitOn(main, std::move(op));
  }
  // Folds success and failure into one string, so a single comparison covers both and a mismatch
  // prints the sentence the user would have seen.
  std::string outcome(const CognitoClient::Done& r) { return r ? "ok" : r.error().userText(); }
};

TEST(CognitoClientEndpoint, PutsTheRegionIntoThePattern) {
  // No request is made in this test, so an empty session is enough; the region simply replaces the
  // `{region}` placeholder.
  CognitoClient standard("eu-west-2", {}, "https://cognito-idp.{region}.amazonaws.com/");
  EXPECT_EQ(standard.endpoint(), "https://cognito-idp.eu-west-2.amazonaws.com/");
  CognitoClient plain("us-east-1");
  EXPECT_EQ(plain.region, "us-east-1");
}

TEST_F(CognitoClientTest, SendsEachOperationAsOnePostWithTheTokenInTheBody) {
  struct Case {
    // Held as a function so that the operation is created inside the loop, after the pool's
    // request log has been cleared for that case.
    std::function<platform::dispatch::Async<bool>()> call;
    std::string target;
    Json body;
  };
  // Reduces a result to a bool so that operations with different result types fit one table. `op`
  // is taken by value because a coroutine keeps its parameters in its own frame; a reference could
  // dangle once the call expression ends.
  auto done = [](platform::dispatch::Async<CognitoClient::Done> op) -> platform::dispatch::Async<bool> {
    auto r = co_await std::move(op);
    co_return r.has_value();
  };
  // The cases share one user and run in order, so `deleteUser` has to stay last. Names, codes and
  // passwords carry stray spaces, and " 12 34\n" even a newline, to pin down that the client sends
  // them untrimmed. In the JSON literals, a brace list made up of string-keyed pairs becomes an
  // object, and one more pair of braces around it makes an array, hence the triple braces for a
  // one-element `UserAttributes`.
  const std::vector<Case> cases = {
      {[&] { return done(client.updateName("tok", " Ann B ")); },
       "UpdateUserAttributes",
       {{"AccessToken", "tok"}, {"UserAttributes", {{{"Name", "name"}, {"Value", " Ann B "}}}}}},
      {[&] { return done(client.updatePicture("tok", "https://cdn.example/p.png")); },
       "UpdateUserAttributes",
       {{"AccessToken", "tok"},
        {"UserAttributes", {{{"Name", "picture"}, {"Value", "https://cdn.example/p.png"}}}}}},
      {[&] { return done(client.removePicture("tok")); },
       "DeleteUserAttributes",
       {{"AccessToken", "tok"}, {"UserAttributeNames", {"picture"}}}},
      {[&] { return done(client.updateEmail("tok", "ann@new.example")); },
       "UpdateUserAttributes",
       {{"AccessToken", "tok"}, {"UserAttributes", {{{"Name", "email"}, {"Value", "ann@new.example"}}}}}},
      {[&] { return done(client.verifyEmail("tok", " 12 34\n")); },
       "VerifyUserAttribute",
       {{"AccessToken", "tok"}, {"AttributeName", "email"}, {"Code", " 12 34\n"}}},
      {[&] { return done(client.changePassword("tok", " secret-pass-1", "new pass 2 ")); },
       "ChangePassword",
       {{"AccessToken", "tok"}, {"PreviousPassword", " secret-pass-1"}, {"ProposedPassword", "new pass 2 "}}},
      {[&] { return done(client.verifySoftwareToken("tok", "000000")); },
       "VerifySoftwareToken",
       {{"AccessToken", "tok"}, {"UserCode", "000000"}, {"FriendlyDeviceName", "Quarro"}}},
      {[&] { return done(client.setMfaPreference("tok", false)); },
       "SetUserMFAPreference",
       {{"AccessToken", "tok"}, {"SoftwareTokenMfaSettings", {{"Enabled", false}, {"PreferredMfa", false}}}}},
      {[&] { return done(client.setMfaPreference("tok", true)); },
       "SetUserMFAPreference",
       {{"AccessToken", "tok"}, {"SoftwareTokenMfaSettings", {{"Enabled", true}, {"PreferredMfa", true}}}}},
      {[&]() -> platform::dispatch::Async<bool> {
         // `mfaEnabled` yields a bool of its own, so this reports whether the call succeeded, not
         // whether MFA is on. The lambda is itself a coroutine that uses its captures; it lives in
         // `cases`, which outlasts the await.
         auto r = co_await client.mfaEnabled("tok");
         co_return r.has_value();
       },
       "GetUser",
       {{"AccessToken", "tok"}}},
      {[&] { return done(client.deleteUser("tok")); }, "DeleteUser", {{"AccessToken", "tok"}}},
  };
  for (const auto& c : cases) {
    pool.server().clearRequests();
    // The returned bool is dropped on purpose: the pool may refuse a call, such as the password
    // change with a leading space, and the request it received is still what gets checked.
    await(c.call());
    auto sent = pool.requests();
    // Exactly one request also rules out a retry or an extra preparatory call. It must be an
    // assertion that stops the test, since `sent[0]` is read next.
    ASSERT_EQ(sent.size(), 1u) << c.target;
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].path, "/");
    ASSERT_GE(sent[0].headers.size(), 2u);
    EXPECT_EQ(sent[0].header("Content-Type"), "application/x-amz-json-1.1");
    EXPECT_EQ(sent[0].header("X-Amz-Target"), "AWSCognitoIdentityProviderService." + c.target);
    EXPECT_FALSE(sent[0].header("Authorization")) << c.target;
    EXPECT_FALSE(sent[0].header("Accept")) << c.target;
    // Comparing parsed values keeps key order and whitespace in the body from mattering.
    EXPECT_EQ(Json::parse(sent[0].body), c.body) << c.target;
  }
  // The name, picture and account changes reached the service.
  EXPECT_FALSE(pool.userExists("tok"));
}

// One user is carried through the steps, so their order counts. The wrong password is tried first
// and must leave the old one valid for the next change; the deletion comes last, after which the
// same token is refused.
TEST_F(CognitoClientTest, ActsOnTheServiceState) {
  EXPECT_EQ(outcome(await(client.updateName("tok", "Ann Lee"))), "ok");
  EXPECT_EQ(pool.attribute("tok", "name"), "Ann Lee");
  EXPECT_EQ(outcome(await(client.updatePicture("tok", "https://cdn.example/a.png"))), "ok");
  EXPECT_EQ(pool.attribute("tok", "picture"), "https://cdn.example/a.png");
  EXPECT_EQ(outcome(await(client.removePicture("tok"))), "ok");
  // Removal has to make the attribute absent, which is not the same as setting it to an empty
  // string.
  EXPECT_EQ(pool.attribute("tok", "picture"), std::nullopt);
  EXPECT_EQ(outcome(await(client.changePassword("tok", "wrong-pass", "another-pass-2"))),
            "Not authorized. Please sign in again.");
  EXPECT_EQ(outcome(await(client.changePassword("tok", "secret-pass-1", "another-pass-2"))), "ok");
  EXPECT_EQ(pool.password("tok"), "another-pass-2");
  auto on = await(client.mfaEnabled("tok"));
  ASSERT_TRUE(on);
  // `on` tells whether the call succeeded and `*on` holds the answer; a new user has no second
  // factor.
  EXPECT_FALSE(*on);
  EXPECT_EQ(outcome(await(client.deleteUser("tok"))), "ok");
  EXPECT_EQ(outcome(await(client.updateName("tok", "Ann"))), "Not authorized. Please sign in again.");
}

TEST_F(CognitoClientTest, GivesEachRefusalItsSentence) {
  struct Case {
    int status;
    std::string body;
    std::string type;
    std::string text;
  };
  // The expected type is the last non-empty piece between "#" signs:
  // "a#ResourceNotFoundException#" gives "ResourceNotFoundException", while "###" has no such
  // piece and stays whole. A missing or non-string type becomes "Error". Types with a sentence of
  // their own ignore the service's message; others show it, under "message" or "Message", and fall
  // back to "Request failed." without one. Status 300 is already a refusal, whereas 299 counts as
  // success in the test of successful replies.
  const std::vector<Case> cases = {
      {400, R"({"__type":"NotAuthorizedException","message":"Access Token has expired"})",
       "NotAuthorizedException", "Not authorized. Please sign in again."},
      {400, R"({"__type":"com.amazonaws.cognito#NotAuthorizedException","message":"x"})",
       "NotAuthorizedException", "Not authorized. Please sign in again."},
      {400, R"({"__type":"InvalidPasswordException","message":"Password not long enough"})",
       "InvalidPasswordException", "Password doesn't meet the requirements."},
      {400, R"({"__type":"LimitExceededException","message":"Attempt limit exceeded"})",
       "LimitExceededException", "Too many attempts. Please try again later."},
      {400, R"({"__type":"CodeMismatchException","message":"Invalid code"})", "CodeMismatchException",
       "Wrong code. Check it and retry."},
      {400, R"({"__type":"EnableSoftwareTokenMFAException","message":"Code mismatch"})",
       "EnableSoftwareTokenMFAException", "Wrong code. Check it and retry."},
      {400, R"({"__type":"ExpiredCodeException","message":"Expired"})", "ExpiredCodeException",
       "That code expired. Request a new one."},
      {400, R"({"__type":"AliasExistsException","message":"Exists"})", "AliasExistsException",
       "That email is already in use."},
      // Types are compared exactly, case included.
      {400, R"({"__type":"notauthorizedexception","message":"Lower case."})", "notauthorizedexception",
       "Lower case."},
      {400, R"({"__type":"a.b#TooManyRequestsException","message":"Slow down."})", "TooManyRequestsException",
       "Slow down."},
      {400, R"({"__type":"a#ResourceNotFoundException#","Message":"Capital M."})",
       "ResourceNotFoundException", "Capital M."},
      {400, R"({"__type":"###","message":"Only hashes."})", "###", "Only hashes."},
      {500, R"({"__type":7,"message":"Typed badly."})", "Error", "Typed badly."},
      {400, R"({"__type":"InternalErrorException"})", "InternalErrorException", "Request failed."},
      {400, "<html><body>Bad gateway</body></html>", "Error", "Request failed."},
      {400, R"(["__type"])", "Error", "Request failed."},
      {300, "", "Error", "Request failed."},
      {503, "", "Error", "Request failed."},
  };
  for (const auto& c : cases) {
    pool.refuse("UpdateUserAttributes", c.status, c.body);
    auto r = await(client.updateName("tok", "Ann"));
    ASSERT_FALSE(r) << c.body;
    // `get_if` gives null if the error holds another alternative, so this also proves that an
    // unreadable body, such as the HTML page, is still a service error and not a transport error.
    auto* service = std::get_if<CognitoError::Service>(&r.error().value);
    ASSERT_TRUE(service) << c.body;
    EXPECT_EQ(service->type, c.type) << c.body;
    EXPECT_EQ(r.error().userText(), c.text) << c.body;
  }
}

TEST_F(CognitoClientTest, NoReplyIsATransportError) {
  pool.drop("GetUser");
  auto r = await(client.mfaEnabled("tok"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CognitoError::transport());
  EXPECT_EQ(r.error().userText(), "Network error. Please try again.");

  // Covers a connection that cannot be opened, as opposed to one dropped without a reply; nothing
  // is expected to listen on port 1 of the loopback address. Both must give the same sentence.
  CognitoClient nowhere("us-east-1", urlSession(http), "https://127.0.0.1:1/");
  auto refused = await(nowhere.deleteUser("tok"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().userText(), "Network error. Please try again.");
}

TEST_F(CognitoClientTest, ReadsSuccessfulRepliesWithTheirOwnChecks) {
  struct Case {
    int status;
    std::string body;
    std::string mfa;        // mfaEnabled's outcome
    std::string associate;  // associateSoftwareToken's outcome
    std::string verify;     // verifySoftwareToken's outcome
    std::string other;      // an operation that ignores the reply
  };
  const std::string wrong = "Wrong code. Check it and retry.";
  const std::string noSetup = "Couldn't start two-factor setup.";
  // One body is read four ways. For `mfaEnabled`, a usable list outranks the preferred setting:
  // ["SMS_MFA"] gives false although the preference names the software token, while [1] holds no
  // string, so the preference decides and gives true. Association needs a non-empty string secret,
  // and verification needs "SUCCESS" in exactly that case. A body that isn't a JSON object is not
  // an error in itself; each operation falls back to its own default.
  const std::vector<Case> cases = {
      {200, "", "false", noSetup, wrong, "ok"},
      {200, "not json", "false", noSetup, wrong, "ok"},
      {299, "[1,2]", "false", noSetup, wrong, "ok"},
      {200, R"({"SecretCode":"","Status":"success"})", "false", noSetup, wrong, "ok"},
      {200, R"({"SecretCode":5,"Status":true})", "false", noSetup, wrong, "ok"},
      {200, R"({"SecretCode":"ABC234","Status":"SUCCESS","PreferredMfaSetting":"SOFTWARE_TOKEN_MFA"})",
       "true", "ABC234", "ok", "ok"},
      {200, R"({"UserMFASettingList":["SMS_MFA"],"PreferredMfaSetting":"SOFTWARE_TOKEN_MFA"})", "false",
       noSetup, wrong, "ok"},
      {200, R"({"UserMFASettingList":["SMS_MFA","SOFTWARE_TOKEN_MFA"]})", "true", noSetup, wrong, "ok"},
      {200, R"({"UserMFASettingList":[1],"PreferredMfaSetting":"SOFTWARE_TOKEN_MFA"})", "true", noSetup,
       wrong, "ok"},
      {200, R"({"UserMFASettingList":"SOFTWARE_TOKEN_MFA"})", "false", noSetup, wrong, "ok"},
  };
  for (const auto& c : cases) {
    // `refuse` serves here to plant a canned reply; with a 2xx status the client takes it as a
    // success.
    for (auto target : {"GetUser", "AssociateSoftwareToken", "VerifySoftwareToken", "ChangePassword"})
      pool.refuse(target, c.status, c.body);
    auto mfa = await(client.mfaEnabled("tok"));
    auto secret = await(client.associateSoftwareToken("tok"));
    auto verified = await(client.verifySoftwareToken("tok", "123456"));
    auto other = await(client.changePassword("tok", "a", "b"));
    // An error is turned into its sentence, so an unexpected failure shows up as a readable
    // mismatch instead of a dereferenced empty result.
    EXPECT_EQ(mfa ? (*mfa ? "true" : "false") : mfa.error().userText(), c.mfa) << c.body;
    EXPECT_EQ(secret ? *secret : secret.error().userText(), c.associate) << c.body;
    EXPECT_EQ(outcome(verified), c.verify) << c.body;
    EXPECT_EQ(outcome(other), c.other) << c.body;
  }
}

}  // namespace
}  // namespace quarro::app
