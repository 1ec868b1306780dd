// Each WebDAV server the tests run, on IPv4 and IPv6 loopback: it presents the certificate made for it,
// answers the one client certificate it was given, and refuses a client without one or with another.
#include <gtest/gtest.h>

#include <string>

#include "quarro/testing/DavServer.hpp"
#include "quarro/testing/StartDavServer.hpp"

namespace quarro::testing {
namespace {

struct Case {
  DavServerKind kind;
  std::string address;
};

class DavServersTest : public ::testing::TestWithParam<Case> {};

TEST_P(DavServersTest, ServesOnlyTheClientItWasGivenOverMutualTls) {
  std::unique_ptr<DavServer> server;
  QUARRO_START_DAV_SERVER(server, GetParam().kind, DavServerOptions{GetParam().address});
  EXPECT_EQ(server->url(), GetParam().address == "::1"
                               ? "https://[::1]:" + std::to_string(server->port()) + "/"
                               : "https://127.0.0.1:" + std::to_string(server->port()) + "/");

  const auto answered =
      tlsStatusLine(server->address(), server->port(), server->serverIdentity(), &server->clientIdentity());
  ASSERT_TRUE(answered.has_value()) << answered.error();
  EXPECT_TRUE(answered->starts_with("HTTP/1.1 2")) << *answered;

  // nginx completes the handshake and answers every request with 400; the others end the connection.
  const auto refused = [](const std::expected<std::string, std::string>& reply) {
    return !reply.has_value() || reply->starts_with("HTTP/1.1 400");
  };
  const auto anonymous = tlsStatusLine(server->address(), server->port(), server->serverIdentity(), nullptr);
  EXPECT_TRUE(refused(anonymous)) << *anonymous;
  const TestIdentity stranger = TestIdentity::make("stranger");
  const auto other = tlsStatusLine(server->address(), server->port(), server->serverIdentity(), &stranger);
  EXPECT_TRUE(refused(other)) << *other;

  const auto unpinned = tlsStatusLine(server->address(), server->port(), stranger, &server->clientIdentity());
  ASSERT_FALSE(unpinned.has_value());
  EXPECT_EQ(unpinned.error(), "the server presented another certificate");
}

std::vector<Case> cases() {
  std::vector<Case> out;
  for (const char* address : {"127.0.0.1", "::1"}) {
    for (DavServerKind kind : kDavServerKinds) out.push_back({kind, address});
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Servers, DavServersTest, ::testing::ValuesIn(cases()), [](const auto& info) {
  return std::string(davServerName(info.param.kind)) + (info.param.address == "::1" ? "_v6" : "_v4");
});

}  // namespace
}  // namespace quarro::testing
