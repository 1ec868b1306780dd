// Runs the account models against a fake user pool over TLS and two fake orchestrator regions over real
// sockets, on a main executor of the test's own.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <quarro/platform/dispatch/MainExecutor.hpp>
#include <quarro/platform/dispatch/Task.hpp>
#include <quarro/platform/log/Logger.hpp>
#include <quarro/platform/net/Http.hpp>
#include <quarro/testing/FakeOrchestrator.hpp>
#include <quarro/testing/FakeOrgs.hpp>
#include <quarro/testing/FakeUserPool.hpp>
#include <quarro/testing/TempDir.hpp>

#include "account/AccountServices.hpp"
#include "account/AccountSession.hpp"
#include "orchestrator/tests/OrchestratorTestSupport.hpp"

namespace quarro::app::account_testing {

using platform::dispatch::Async;

// An access token whose subject is "u-ada".
inline const std::string kToken = "eyJhbGciOiJub25lIn0.eyJzdWIiOiJ1LWFkYSJ9.sig";

// Every log line, at every level, while the object lives.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(lines_)) {
    platform::log::Logger::setMinimumLevel(platform::log::Level::debug);
    platform::log::Logger::setSink(sink_);
  }
  ~LogCapture() {
    platform::log::Logger::setSink(nullptr);
    platform::log::Logger::setMinimumLevel(platform::log::Level::info);
  }
  std::string text() const { return lines_.str(); }

 private:
  std::ostringstream lines_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

class TestAccountSession : public AccountSession {
 public:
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

class AccountHarness {
 public:
  AccountHarness()
      : certs(testing::TestCertificates::make(dir.path().string())),
        pool({.certificates = certs}),
        us(testing::FakeOrchestrator::Options{"us-east-1"}),
        eu(testing::FakeOrchestrator::Options{"eu-central-1"}),
        usOrgs(us),
        euOrgs(eu),
        http_(main.executor(), {.extraCaFile = certs.caPemFile}) {
    static testing_support::ConfigHome home;
    pool.start();
    us.start();
    eu.start();
    pool.addUser(kToken,
                 {.sub = "u-ada", .email = "ada@example.com", .name = "Ada", .password = "old-pass-1"});
    session = std::make_shared<TestAccountSession>();
  }

  AccountServices services() {
    AccountServices s;
    s.session = urlSession(http_);
    s.userPoolEndpoint = pool.endpoint();
    std::string usUrl = us.baseUrl(), euUrl = eu.baseUrl();
    s.baseUrl = [usUrl, euUrl](std::optional<std::string_view> region) {
      return region && *region == "eu-central-1" ? euUrl : usUrl;
    };
    return s;
  }

  // Runs a task on the main executor until it ends (bounded in real time: the fakes answer over sockets).
  template <class T>
  T run(Async<T> op) {
    auto out = std::make_shared<std::optional<T>>();
    auto task = platform::dispatch::spawn(
        main.executor(),
        [out, op = std::move(op)]() mutable -> Async<void> { out->emplace(co_await std::move(op)); });
    drive([&] { return task.isFinished(); });
    if (!*out) throw std::runtime_error("the task did not end");
    return std::move(**out);
  }
  void run(Async<void> op) {
    auto task = platform::dispatch::spawn(main.executor(), std::move(op));
    drive([&] { return task.isFinished(); });
    if (!task.isFinished()) throw std::runtime_error("the task did not end");
  }
  // Starts a task and runs it to its first wait.
  template <class T>
  platform::dispatch::Task start(Async<T> op) {
    auto task = platform::dispatch::spawn(
        main.executor(), [op = std::move(op)]() mutable -> Async<void> { co_await std::move(op); });
    main.poll();
    return task;
  }
  bool drive(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds{10}) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      main.runUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds{5});
    }
    main.poll();
    return true;
  }

  // "METHOD path" of every request a region received, in order.
  static std::vector<std::string> calls(testing::FakeOrchestrator& region) {
    std::vector<std::string> out;
    for (auto& r : region.requests()) out.push_back(r.method + " " + r.path);
    return out;
  }

  platform::dispatch::MainExecutor main;
  quarro::testing::TempDir dir{"quarro-account"};
  testing::TestCertificates certs;
  testing::FakeUserPool pool;
  testing::FakeOrchestrator us, eu;
  testing::FakeOrgs usOrgs, euOrgs;
  std::shared_ptr<TestAccountSession> session;

 private:
  platform::net::HttpClient http_;
};

}  // namespace quarro::app::account_testing
