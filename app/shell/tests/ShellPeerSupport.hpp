// What the crash-report and update tests share: an HTTP client and a scripted server on loopback, and an
// Ed25519 signing key made by the openssl command.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/foundation/Base64.hpp"
#include "quarro/platform/net/Http.hpp"
#include "quarro/platform/process/Run.hpp"
#include "quarro/testing/FakeHttpServer.hpp"
#include "quarro/testing/TempDir.hpp"

#include "orchestrator/UrlSession.hpp"

namespace quarro::app::testing_support {

// Lets an ordinary synchronous test call coroutine code that makes HTTP requests: run drives one
// operation on the peer's own io_context and hands back its result. The client behind session uses
// that same io_context, so its requests advance while run is running. SigningKey stands apart from
// this and gets its key and signatures by running openssl in a temporary folder, with files there
// carrying the data in and out.
class LoopbackPeer {
 public:
  LoopbackPeer() { server.start(); }

  UrlSession session() { return urlSession(client_); }

  template <class T>
  T run(platform::dispatch::Async<T> op) {
    std::optional<T> out;
    boost::asio::co_spawn(
        io_, [&]() -> platform::dispatch::Async<void> { out.emplace(co_await std::move(op)); },
        boost::asio::detached);
    // A context that has run out of work stays stopped, and a second run would return at once
    // without this.
    io_.restart();
    io_.run();
    // The result is missing when the operation threw, since detached drops the exception, or when
    // the context ran out of work first.
    if (!out) throw std::runtime_error("operation did not complete");
    return std::move(*out);
  }
  void run(platform::dispatch::Async<void> op) {
    // An optional cannot hold void, so the operation is wrapped in one that returns a bool.
    run([](platform::dispatch::Async<void> inner) -> platform::dispatch::Async<bool> {
      co_await std::move(inner);
      co_return true;
    }(std::move(op)));
  }

 private:
  boost::asio::io_context io_;
  platform::net::HttpClient client_{io_.get_executor()};

 public:
  quarro::testing::FakeHttpServer server;
};

// An Ed25519 key pair in a folder of its own; signs with the openssl command.
class SigningKey {
 public:
  SigningKey() {
    EXPECT_TRUE(openssl({"genpkey", "-algorithm", "ed25519", "-out", "key.pem"}));
    EXPECT_TRUE(openssl({"pkey", "-in", "key.pem", "-pubout", "-outform", "DER", "-out", "key.der"}));
    auto der = read("key.der");
    // The public key's DER form ends with the raw 32 bytes.
    publicKeyBase64 = platform::foundation::base64Encode(std::string_view(der).substr(der.size() - 32));
  }
  std::string signBase64(const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the payload is written out
    // before openssl reads it.
    std::ofstream(dir_.path() / "payload", std::ios::binary) << bytes;
    EXPECT_TRUE(
        openssl({"pkeyutl", "-sign", "-inkey", "key.pem", "-rawin", "-in", "payload", "-out", "sig"}));
    return platform::foundation::base64Encode(read("sig"));
  }

  std::string publicKeyBase64;

 private:
  bool openssl(std::vector<std::string> arguments) {
    platform::process::LaunchOptions options{.program = "openssl", .arguments = std::move(arguments)};
    options.workingDirectory = dir_.path();
    auto ran = platform::process::run(options);
    return ran && ran->status.success();
  }
  std::string read(const std::string& name) {
    std::ifstream in(dir_.path() / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  quarro::testing::TempDir dir_{"quarro-signing"};
};

}  // namespace quarro::app::testing_support
