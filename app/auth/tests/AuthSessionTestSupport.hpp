// One signed-in session's world: the fake sign-in service over TLS, the fake orchestrator taking usage
// events, a keychain that outlives sessions (so a new session is a restart), the analytics client and the
// web-authentication session, all on one main executor in virtual time.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "quarro/platform/dispatch/VirtualClock.hpp"
#include "quarro/platform/keychain/FileKeychain.hpp"
#include "quarro/platform/net/Http.hpp"
#include "quarro/platform/webauth/RecordingBrowserOpener.hpp"
#include "quarro/testing/FakeOrchestrator.hpp"
#include "quarro/testing/FakeSignIn.hpp"
#include "quarro/testing/TempDir.hpp"

#include "auth/AuthSession.hpp"
#include "auth/tests/AuthTestSupport.hpp"

namespace quarro::app::testing_support {

class AuthWorld : public ::testing::Test {
 protected:
  // What the session reported to the push registration and the tool, in order.
  std::vector<std::string> calls;

  OAuthClient client() {
    auto c = OAuthClient::standard(urlSession(http));
    c.domain = signin.domain();
    return c;
  }

  AuthServices environment() {
    return AuthServices{
        .main = main,
        .clock = clock,
        .client = client(),
        .tokens = *tokenStore,
        .webAuth = webAuth,
        .analytics = analytics,
        .random = platform::security::systemRandom(),
        .unregisterPush = [this](const std::string& token) { calls.push_back("push " + token); },
        .signOutTool = [this] { calls.push_back("tool"); },
    };
  }

  // A session that has finished its launch restore.
  std::unique_ptr<AuthSession> launch(AuthServices env) {
    auto session = std::make_unique<AuthSession>(std::move(env));
    EXPECT_TRUE(driveUntil(main, [&] { return !*session->isRestoring; }));
    return session;
  }
  std::unique_ptr<AuthSession> launch() { return launch(environment()); }

  // The app-scheme address the hosted page redirects the browser to for this authorize address.
  std::string callbackFor(const std::string& authorizeUrl) {
    platform::net::HttpRequest request;
    request.url = authorizeUrl;
    auto reply = awaitOn(main, http.send(std::move(request)));
    EXPECT_TRUE(reply && reply->status == 302);
    return reply ? reply->header("Location").value_or("") : "";
  }

  // Starts a sign-in and answers it with the hosted page's redirect, as a browser would.
  void signIn(AuthSession& session) {
    browser.opened.clear();
    session.signIn();
    ASSERT_TRUE(driveUntil(main, [&] { return !browser.opened.empty(); }));
    ASSERT_TRUE(webAuth.handleCallbackUrl(callbackFor(browser.opened.back())));
    ASSERT_TRUE(driveUntil(main, [&] { return *session.isSignedIn || session.lastError->has_value(); }));
  }

  std::optional<std::string> token(AuthSession& session) { return awaitOn(main, session.validAccessToken()); }

  // What the keychain holds once every save and delete asked for so far has run.
  std::optional<TokenBundle> stored() { return awaitOn(main, tokenStore->loadOffMain()); }

  // Lets tasks run for a moment of real time.
  void settle() {
    driveUntil(
        main, [] { return false; }, std::chrono::milliseconds(100));
  }

  quarro::testing::TempDir dir{"quarro-auth"};
  quarro::testing::TestCertificates certs = quarro::testing::TestCertificates::make(dir.path().string());
  quarro::testing::FakeSignIn signin{{.certificates = certs}};
  bool signinStarted = (signin.start(), true);
  quarro::testing::FakeOrchestrator orchestrator;
  bool orchestratorStarted = (orchestrator.start(), true);
  platform::dispatch::MainExecutor main;
  platform::dispatch::VirtualClock clock{[this] { main.poll(); }};
  platform::net::HttpClient http{main.executor(), {.extraCaFile = certs.caPemFile}};
  // The owner-only file backend, as on a desktop without a Secret Service.
  std::shared_ptr<TestKeychain> keychain = std::make_shared<TestKeychain>(
      std::make_shared<platform::keychain::FileKeychain>(dir.path() / "keychain.json"));
  // Shared by the sessions of a test, as by the launches of the app: a new session is a restart.
  std::shared_ptr<TokenStore> tokenStore = std::make_shared<TokenStore>(keychain);
  platform::defaults::DefaultsStore defaults;
  Analytics analytics{{.defaults = defaults,
                       .baseUrl = orchestrator.baseUrl(),
                       .session = urlSession(http),
                       .main = main,
                       .clock = clock}};
  platform::webauth::RecordingBrowserOpener browser;
  platform::webauth::WebAuthenticator webAuth{main.executor(), browser};
};

}  // namespace quarro::app::testing_support
