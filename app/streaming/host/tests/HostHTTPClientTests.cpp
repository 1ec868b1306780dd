// The host client against the fake host over real sockets: the identifying query items, TLS that is never
// attempted without a pin, a pin that must match exactly, the client certificate presented, and replies
// that are empty, not XML or refusals.
#include <gtest/gtest.h>

#include <regex>

#include "HostTestSupport.hpp"
#include "quarro/testing/FakeHostApi.hpp"
#include "streaming/host/HostHTTPClient.hpp"
#include "streaming/host/ServerInfo.hpp"

namespace quarro::app {
namespace {

using quarro::testing::FakeHostApi;
using quarro::testing::FakeHttpServer;
using quarro::testing::Reply;
using Bytes = HostIdentity::Bytes;

Bytes bytesOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// The client starts without a pinned certificate; tests that need TLS set one themselves.
HostHTTPClient clientFor(FakeHostApi& host) {
  return HostHTTPClient("127.0.0.1", host.httpPort(), host.httpsPort(), hosttest::identity());
}

// Sends the same request twice through one client, so that whatever should stay the same and
// whatever should change between requests can be compared.
TEST(HostHTTPClient, EveryRequestStartsWithTheUniqueIdAndAFreshUuid) {
  FakeHostApi host;
  host.start();
  auto client = clientFor(host);
  for (int i = 0; i < 2; ++i) {
    // The value holds a space and an ampersand, so it arrives whole only if the client escapes it;
    // a bare "&" would split it into two items and break the count of three below.
    auto root = hosttest::run(client.getXML("/serverinfo", {{"extra", "a b&c"}}, false));
    ASSERT_TRUE(root) << root.error().description();
    EXPECT_EQ(ServerInfo::fromXML(*root)->hostname, "fake-host");
  }
  const auto requests = host.requests();
  ASSERT_EQ(requests.size(), 2u);
  std::vector<std::string> uuids;
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/serverinfo");
    EXPECT_TRUE(request.body.empty());
    const auto items = FakeHostApi::queryItems(request);
    ASSERT_EQ(items.size(), 3u);
    // The order matters as well as the content: the id comes first, then the uuid, then the
    // caller's own items.
    EXPECT_EQ(items[0], (std::pair<std::string, std::string>{"uniqueid", "8060700974CDEBCC"}));
    EXPECT_EQ(items[1].first, "uuid");
    EXPECT_TRUE(std::regex_match(items[1].second, std::regex("[0-9a-f]{32}"))) << items[1].second;
    EXPECT_EQ(items[2], (std::pair<std::string, std::string>{"extra", "a b&c"}));
    uuids.push_back(items[1].second);
  }
  EXPECT_NE(uuids[0], uuids[1]);
}

// Uses one client through three stages: no pin, wrong pins, then the right one. This also shows
// that a pin set on an existing client governs its next request.
TEST(HostHTTPClient, TlsGoesOnlyToThePinnedCertificateAndShowsOurs) {
  FakeHostApi::Options options;
  // The fake host is told about this client's certificate before it starts, which is what lets the
  // last stage expect a pair status of 1.
  options.pairedClients = {
      std::string(hosttest::identity()->certDER().begin(), hosttest::identity()->certDER().end())};
  FakeHostApi host(options);
  host.start();
  auto client = clientFor(host);

  auto unpinned = hosttest::run(client.getXML("/serverinfo", {}, true));
  ASSERT_FALSE(unpinned);
  EXPECT_TRUE(unpinned.error().is(HostHTTPError::Kind::notPinned));
  // Counts connections, not requests: without a pin the client must fail before it even opens a
  // socket to the TLS port.
  EXPECT_EQ(host.httpsConnections(), 0u);

  FakeHostApi other;  // another host's certificate, and bytes that are no certificate
  for (const Bytes& pin : {bytesOf(other.certificateDer()), bytesOf("not a certificate")}) {
    client.pinnedServerCertDER = pin;
    auto wrong = hosttest::run(client.getXML("/serverinfo", {}, true));
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(wrong.error().is(HostHTTPError::Kind::network)) << wrong.error().description();
    // Requests are counted here because a wrong pin is only discovered during the handshake, after
    // a connection may have been opened. What must not happen is a request being served.
    EXPECT_TRUE(host.httpsRequests().empty());
  }

  client.pinnedServerCertDER = bytesOf(host.certificateDer());
  auto pinned = hosttest::run(client.getXML("/serverinfo", {}, true));
  ASSERT_TRUE(pinned) << pinned.error().description();
  EXPECT_EQ(ServerInfo::fromXML(*pinned)->pairStatus, 1);
  ASSERT_EQ(host.httpsRequests().size(), 1u);
  // The host records the certificate it was shown, which proves that the client presented its own
  // identity and not merely that it accepted the host's.
  EXPECT_EQ(bytesOf(host.httpsRequests()[0].clientCertificateDer), hosttest::identity()->certDER());
}

// Separates a reply that is a refusal but still readable from the three ways of having no usable
// reply: no body, broken XML and no answer at all.
TEST(HostHTTPClient, RepliesAreReadWhateverTheirStatus) {
  FakeHttpServer server;
  server.route("GET", "/refused", Reply{404, {}, "<root status_code=\"404\"><x>1</x></root>"});
  server.route("GET", "/empty", Reply{200, {}, ""});
  server.route("GET", "/unclosed", Reply{200, {}, "<root><a>1</a>"});
  server.route("GET", "/dropped", Reply{.closeWithoutReply = true});
  server.start();
  // The HTTPS port is a filler, as every request in this test goes over plain HTTP.
  HostHTTPClient client("127.0.0.1", server.port(), 1, hosttest::identity());

  auto refused = hosttest::run(client.getXML("/refused", {}, false));
  ASSERT_TRUE(refused);
  // The 404 reaches the caller as an ordinary tree, so the host's own status attribute can still
  // be read from it.
  EXPECT_EQ(refused->attributes.at("status_code"), "404");
  struct Case {
    const char* path;
    HostHTTPError::Kind kind;
  };
  for (const Case& c :
       {Case{"/empty", HostHTTPError::Kind::emptyBody}, Case{"/unclosed", HostHTTPError::Kind::parse},
        Case{"/dropped", HostHTTPError::Kind::network}}) {
    auto reply = hosttest::run(client.getXML(c.path, {}, false));
    ASSERT_FALSE(reply) << c.path;
    EXPECT_TRUE(reply.error().is(c.kind)) << c.path << ": " << reply.error().description();
  }
  // A failed request's description names no part of its URL: a launch URL carries the stream key.
  server.stop();
  // The server has just been stopped, so this launch fails in the network layer and yields an
  // error description to inspect.
  auto refusedLaunch =
      hosttest::run(client.getXML("/launch", {{"rikey", "00112233445566778899aabbccddeeff"}}, false));
  ASSERT_FALSE(refusedLaunch);
  const std::string description = refusedLaunch.error().description();
  // Looks for the first eight digits of the key instead of all of it, so a shortened key in the
  // message would be caught too.
  for (const char* part : {"00112233", "/launch", "rikey"})
    EXPECT_EQ(description.find(part), std::string::npos) << description;

  // An empty host name cannot form a URL, and the error kind must say so instead of reporting a
  // network failure.
  HostHTTPClient nowhere("", 1, 1, hosttest::identity());
  auto noUrl = hosttest::run(nowhere.getXML("/serverinfo", {}, false));
  ASSERT_FALSE(noUrl);
  EXPECT_TRUE(noUrl.error().is(HostHTTPError::Kind::badURL));
}

}  // namespace
}  // namespace quarro::app
