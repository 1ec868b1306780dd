// Runs the account models against a fake user pool over TLS and two fake orchestrator regions over real
// sockets, on a main executor of the test's own.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Task.hpp"
#include "quarro/platform/log/Logger.hpp"
#include "quarro/platform/net/Http.hpp"
#include "quarro/testing/FakeOrchestrator.hpp"
#include "quarro/testing/FakeOrgs.hpp"
#include "quarro/testing/FakeUserPool.hpp"
#include "quarro/testing/LogCapture.hpp"
#include "quarro/testing/TempDir.hpp"

#include "account/AccountServices.hpp"
#include "account/AccountSession.hpp"
#include "orchestrator/tests/MainLoopDriver.hpp"
#include "orchestrator/tests/OrchestratorTestSupport.hpp"

namespace quarro::app::account_testing {

using platform::dispatch::Async;

// An access token whose subject is "u-ada".
inline const std::string kToken = "eyJhbGciOiJub25lIn0.eyJzdWIiOiJ1LWFkYSJ9.sig";

using LogCapture = quarro::testing::LogCapture;

// An AccountSession held in memory: it answers from its public fields, which a test may change at
// any point, and records what the models ask of it.
class TestAccountSession : public AccountSession {
 public:
  // Reset it to act as a session that can't supply a token.
  std::optional<std::string> token = kToken;
  std::string mail = "ada@example.com";
  int profileRefreshes = 0;
  std::function<void()> onRefreshProfile;
  std::vector<bool> signOuts;          // byUser of each sign-out
  std::optional<std::string> picture;  // the last photo set, none before

  Async<std::optional<std::string>> validAccessToken() override { co_return token; }
  std::string email() const override { return mail; }
  Async<void> refreshProfile() override {
    ++profileRefreshes;
    if (onRefreshProfile) onRefreshProfile();
    co_return;
  }
  void setPicture(std::string url) override { picture = std::move(url); }
  void signOut(bool byUser) override { signOuts.push_back(byUser); }
};

// Members are built in declaration order, and that order matters: the certificates go into `dir`,
// the pool and the HTTP client use the certificates, and each FakeOrgs wraps a region declared
// before it.
class AccountHarness : public testing_support::MainLoopDriver {
 public:
  AccountHarness()
      : certs(testing::TestCertificates::make(dir.path().string())),
        pool({.certificates = certs}),
        us(testing::FakeOrchestrator::Options{"us-east-1"}),
        eu(testing::FakeOrchestrator::Options{"eu-central-1"}),
        usOrgs(us),
        euOrgs(eu),
        http_(main.executor(), {.extraCaFile = certs.caPemFile}) {
    // A function-local static, so the first harness makes it and later ones in the same process
    // share it.
    static testing_support::ConfigHome home;
    pool.start();
    us.start();
    eu.start();
    // The subject given here matches the one inside kToken, so the pool and the organization lists
    // speak of the same user.
    pool.addUser(kToken,
                 {.sub = "u-ada", .email = "ada@example.com", .name = "Ada", .password = "old-pass-1"});
    session = std::make_shared<TestAccountSession>();
  }

  AccountServices services() {
    AccountServices s;
    s.clients.session = urlSession(http_);
    s.userPoolEndpoint = pool.endpoint();
    // Copied into the lambda below by value, so looking up a base URL doesn't reach back into the
    // harness.
    std::string usUrl = us.baseUrl(), euUrl = eu.baseUrl();
    s.clients.baseUrl = [usUrl, euUrl](std::optional<std::string_view> region) {
      // Only the exact text "eu-central-1" leads to the EU fake. An absent, empty or different
      // region goes to the US one, which is how a workstation with region "" is deleted there.
      return region && *region == "eu-central-1" ? euUrl : usUrl;
    };
    return s;
  }

  // "METHOD path" of every request a region received, in order.
  static std::vector<std::string> calls(testing::FakeOrchestrator& region) {
    std::vector<std::string> out;
    for (auto& r : region.requests()) out.push_back(r.method + " " + r.path);
    return out;
  }

  quarro::testing::TempDir dir{"quarro-account"};
  testing::TestCertificates certs;
  testing::FakeUserPool pool;
  testing::FakeOrchestrator us, eu;
  testing::FakeOrgs usOrgs, euOrgs;
  std::shared_ptr<TestAccountSession> session;

 private:
  // Given the test certificates' CA file, so it can accept the fake pool's TLS certificate.
  platform::net::HttpClient http_;
};

}  // namespace quarro::app::account_testing
