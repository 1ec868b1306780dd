// TLS server on 127.0.0.1 that answers the change feed's REPORT, holding it up to its wait, and plays
// scripted replies (raw bytes, hangs, cut connections) for every other request.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quarro/testing/FakeDavReply.hpp"
#include "quarro/testing/FakeDavRequest.hpp"
#include "quarro/testing/TestIdentity.hpp"

namespace quarro::testing {

class FakeChangeFeedServer {
 public:
  struct Options {
    bool noFeed = false;                  // REPORT answers 405
    std::optional<std::string> clientCa;  // PEM; when set, a client certificate it vouches for is required
  };
  // Scripted answer to one request; nothing lets the feed (or a 404) answer.
  using Handler = std::function<std::optional<FakeDavReply>(const FakeDavRequest&)>;

  FakeChangeFeedServer();
  explicit FakeChangeFeedServer(Options options);
  ~FakeChangeFeedServer();
  FakeChangeFeedServer(const FakeChangeFeedServer&) = delete;
  FakeChangeFeedServer& operator=(const FakeChangeFeedServer&) = delete;

  void start();  // listens on 127.0.0.1, port 0
  void stop();
  std::uint16_t port() const;
  const TestIdentity& identity() const;  // the certificate the server presents

  // Records a change of one directory (an href as the feed sends it) and wakes the held polls.
  void postChange(const std::string& containerHref);
  // The state the feed reports while nothing is lost ("ok" unless set).
  void setState(const std::string& state);
  std::string currentToken() const;
  void setHandler(Handler handler);

  std::vector<FakeDavRequest> requests() const;
  std::size_t connectionsAccepted() const;
  std::size_t maxConcurrentConnections() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarro::testing
