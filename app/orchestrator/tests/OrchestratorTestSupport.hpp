// Runs OrchestratorClient operations against a fake orchestrator over real sockets on 127.0.0.1.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/foundation/NotificationCenter.hpp"
#include "quarro/platform/net/Http.hpp"
#include "quarro/testing/FakeOrchestrator.hpp"

#include "orchestrator/OrchestratorClient.hpp"

namespace quarro::app::testing_support {

using platform::dispatch::Async;

inline Async<std::optional<std::string>> provideToken(std::optional<std::string> token) {
  co_return token;
}

// Short text for an operation's outcome, so tables can compare results.
inline std::string describe(const ClientError& e) {
  if (auto* o = e.as<OrchestratorError>()) {
    return std::visit(
        [](const auto& c) -> std::string {
          using C = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<C, OrchestratorError::BadStatus>)
            return "badStatus(" + std::to_string(c.status) + ")";
          if constexpr (std::is_same_v<C, OrchestratorError::Rejected>) return "rejected(" + c.message + ")";
          // A feature's refusal record; the features' tests word their own.
          if constexpr (std::is_same_v<C, OrchestratorError::Refused>) return "refused";
          if constexpr (std::is_same_v<C, OrchestratorError::Unauthorized>) return "unauthorized";
        },
        o->value);
  }
  if (auto* n = e.as<platform::net::NetError>())
    return std::string("net(") + platform::net::toString(n->code) + ")";
  if (e.as<DecodeError>()) return "decode";
  if (e.as<EncodeError>()) return "encode";
  return "?";
}

template <class T>
std::string describe(const std::expected<T, ClientError>& r) {
  return r ? std::string("ok") : describe(r.error());
}

// Keeps the defaults store of the identity headers out of the user's real config.
class ConfigHome {
 public:
  ConfigHome() {
    dir_ = std::filesystem::temp_directory_path() / ("quarro-app-tests-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  }
  ~ConfigHome() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

 private:
  std::filesystem::path dir_;
};

// One test's client, fake region and the requests the client handed to its session.
class ClientHarness {
 public:
  explicit ClientHarness(platform::net::HttpClientOptions options = {},
                         testing::FakeOrchestrator::Options fakeOptions = {})
      : http_(io_.get_executor(), std::move(options)), fake(std::move(fakeOptions)) {
    static ConfigHome home;  // one per process: the standard store picks its file on first use
    fake.start();
  }

  OrchestratorClient client(std::optional<std::string> token = std::string("tok")) {
    return OrchestratorClient(
        fake.baseUrl(), [token] { return provideToken(token); }, session());
  }

  UrlSession session() {
    return [this](platform::net::HttpRequest r) {
      sent.push_back(r);
      return http_.send(std::move(r));
    };
  }

  template <class T>
  T run(Async<T> op) {
    std::optional<T> out;
    boost::asio::co_spawn(
        io_, [&]() -> Async<void> { out.emplace(co_await std::move(op)); }, boost::asio::detached);
    io_.restart();
    io_.run();
    if (!out) throw std::runtime_error("operation did not complete");
    return std::move(*out);
  }
  void runVoid(Async<void> op) {
    bool done = false;
    boost::asio::co_spawn(
        io_,
        [&]() -> Async<void> {
          co_await std::move(op);
          done = true;
        },
        boost::asio::detached);
    io_.restart();
    io_.run();
    EXPECT_TRUE(done);
  }

  boost::asio::io_context& io() { return io_; }

  // The last request the fake received.
  testing::RecordedRequest last() {
    auto all = fake.requests();
    if (all.empty()) throw std::runtime_error("no request reached the fake");
    return all.back();
  }

 private:
  boost::asio::io_context io_;
  platform::net::HttpClient http_;

 public:
  testing::FakeOrchestrator fake;
  std::vector<platform::net::HttpRequest> sent;
};

// Counts "quarro.noOrganization" posts; delivery happens on the main executor.
class NoOrganizationCounter {
 public:
  NoOrganizationCounter() {
    token_ = platform::foundation::NotificationCenter::defaultCenter().addObserver(
        quarroNoOrganization, [this](const auto&) { ++count_; });
  }
  ~NoOrganizationCounter() {
    platform::foundation::NotificationCenter::defaultCenter().removeObserver(token_);
  }
  int count() {
    platform::dispatch::MainExecutor::shared().poll();
    return count_;
  }

 private:
  platform::foundation::ObserverToken token_;
  int count_ = 0;
};

}  // namespace quarro::app::testing_support
