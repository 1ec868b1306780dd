// The control socket's line protocol and its limits.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "quarro/platform/fileprovider/ControlChannel.hpp"
#include "quarro/testing/TempDir.hpp"

namespace quarro::platform::fileprovider {
namespace {

using namespace std::chrono_literals;

TEST(ControlChannel, OneLineInOneLineOut) {
  quarro::testing::TempDir dir("ctl");
  ControlServer server;
  // Filled on the server's thread. Each handler call ends before its reply is sent, so both
  // entries are there once the two requests have returned.
  std::vector<std::string> seen;
  ASSERT_TRUE(server.start(dir.path() / "s.sock", [&](const std::string& c) {
    seen.push_back(c);
    return c == control::kUrl ? std::string("/home/u/Quarro/x") : std::string(control::kOk);
  }));
  EXPECT_EQ(control::request(dir.path() / "s.sock", control::kUrl).value_or("?"), "/home/u/Quarro/x");
  EXPECT_EQ(control::request(dir.path() / "s.sock", control::kSignal).value_or("?"), "ok");
  EXPECT_EQ(seen, (std::vector<std::string>{"url", "signal"}));

  // A peer that never finishes its line is dropped and does not block the next one.
  const int idle = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, (dir.path() / "s.sock").c_str());
  // Connects before the next request, so the server accepts this peer first and waits for the rest
  // of its line.
  ASSERT_EQ(::connect(idle, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  (void)!::write(idle, "sig", 3);
  // The limit must exceed the five seconds the server grants the unfinished line, since this
  // request is not served until that peer is dropped.
  EXPECT_TRUE(control::request(dir.path() / "s.sock", control::kSignal, 10s).has_value());
  ::close(idle);

  server.stop();
  // stop() removes the socket file, so the request below fails on connecting.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "s.sock"));
  EXPECT_FALSE(control::request(dir.path() / "s.sock", control::kUrl, 1s).has_value());
}

}  // namespace
}  // namespace quarro::platform::fileprovider
