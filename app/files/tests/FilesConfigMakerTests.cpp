// The configuration's identity half (what this computer shows the host and the certificate pinned for it), a
// workspace without a host address, which contacts nobody, and pairing with the fake host: once, and never
// again after a refusal.
#include "files/FilesConfigMaker.hpp"

#include <gtest/gtest.h>

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Task.hpp"
#include "quarro/platform/keychain/MemoryKeychain.hpp"
#include "quarro/platform/security/RsaPrivateKey.hpp"

#include "streaming/host/tests/HostTestSupport.hpp"

namespace quarro::app {
namespace {

using platform::dispatch::Async;

TEST(FilesConfigMaker, ExportsIdentityAndPinOnlyWhenEveryPieceIsThere) {
  auto keychain = std::make_shared<platform::keychain::MemoryKeychain>();
  auto identity = HostIdentity::make(*keychain);
  ASSERT_TRUE(identity);
  HostStore store(keychain);
  const std::vector<std::uint8_t> hostDer{0x30, 0x03, 0x02, 0x01, 0x07};
  store.save("10.0.0.1", hostDer);
  keychain->add(HostStore::service, "10.0.0.2",
                platform::security::Bytes{'{', '"', 'a', '"', '}'});  // a record that does not read back

  auto exported = FilesConfigMaker::exportIdentity(identity->get(), store, "10.0.0.1");
  ASSERT_TRUE(exported);
  EXPECT_EQ(exported->pinnedServerCertDER, hostDer);
  EXPECT_EQ(exported->certificatePEM, HostIdentity::pem((*identity)->certDER(), "CERTIFICATE"));
  EXPECT_TRUE(exported->keyPEM.starts_with("-----BEGIN RSA PRIVATE KEY-----\n"));
  EXPECT_TRUE(exported->keyPEM.ends_with("-----END RSA PRIVATE KEY-----\n"));
  auto key = platform::security::RsaPrivateKey::fromPkcs1Pem(exported->keyPEM);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->pkcs1Der(), (*identity)->privateKey().pkcs1Der());

  struct Case {
    const char* what;
    const HostIdentity* identity;
    std::string address;
  };
  for (auto& c : std::vector<Case>{{"no identity", nullptr, "10.0.0.1"},
                                   {"never paired", identity->get(), "10.0.0.9"},
                                   {"unreadable record", identity->get(), "10.0.0.2"}})
    EXPECT_FALSE(FilesConfigMaker::exportIdentity(c.identity, store, c.address)) << c.what;
}

TEST(FilesConfigMaker, NamesTheDomainAfterTheWorkspace) {
  WorkstationCardData card;
  EXPECT_EQ(FilesConfigMaker::displayName(card), "Workspace");
  card.name = "";
  EXPECT_EQ(FilesConfigMaker::displayName(card), "Workspace");
  card.name = "Render farm";
  EXPECT_EQ(FilesConfigMaker::displayName(card), "Render farm");
}

TEST(FilesConfigMaker, WorkspaceWithoutHostAddressGivesNothing) {
  platform::dispatch::MainExecutor main;
  int asked = 0;
  HostSessionServices env;
  env.identity = [&]() -> std::shared_ptr<const HostIdentity> {
    ADD_FAILURE() << "no identity is needed without a host";
    return nullptr;
  };
  FilesConfigMaker maker(
      [&](std::string, std::optional<std::string>, FilesConfigMaker::Session) -> Async<PairingTarget> {
        ++asked;
        co_return PairingTarget{};
      },
      env);
  WorkstationCardData card;
  card.id = "ws-1";
  std::optional<std::optional<bridge::FilesDomainConfig>> result;
  auto run = [&]() -> Async<void> { result = co_await maker.make(card, nullptr); };
  platform::dispatch::spawn(main.executor(), run);
  for (int i = 0; i < 100 && !result; ++i) main.poll();
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);
  EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace quarro::app

namespace quarro::app {
namespace {

using quarro::testing::FakeHostApi;

class TokenSession : public SignedInSession {
 public:
  Async<std::optional<std::string>> validAccessToken() override { co_return "tok"; }
};

PairingTarget targetFor(const FakeHostApi& host) {
  PairingTarget target;
  target.address = "127.0.0.1";
  target.httpPort = host.httpPort();
  target.httpsPort = host.httpsPort();
  target.workstationId = "ws-1";
  return target;
}

int pairRequests(const FakeHostApi& host) {
  int n = 0;
  for (auto& r : host.requests())
    if (r.path == "/pair") ++n;
  return n;
}

FakeHostApi::Options withFault(FakeHostApi::PairingFault fault) {
  FakeHostApi::Options options;
  options.fault = fault;
  return options;
}

TEST(FilesConfigMakerWithHost, PairsAnUnknownHostOnceAndPinsItsCertificate) {
  hosttest::HostWorld world;
  FakeHostApi host(withFault(FakeHostApi::PairingFault::none));
  host.start();
  world.relayTo(host);
  FilesConfigMaker maker(
      [&](std::string, std::optional<std::string>, FilesConfigMaker::Session) -> Async<PairingTarget> {
        co_return targetFor(host);
      },
      world.environment());
  WorkstationCardData card;
  card.id = "ws-1";
  card.name = "Render farm";
  auto session = std::make_shared<TokenSession>();
  auto config = hosttest::run(maker.make(card, session));
  ASSERT_TRUE(config);
  EXPECT_EQ(config->host, "127.0.0.1");
  EXPECT_EQ(config->port, 48443);  // the fake host's files port
  EXPECT_EQ(config->displayName, "Render farm");
  auto der = host.certificateDer();
  EXPECT_EQ(config->pinnedServerCertDER, std::vector<std::uint8_t>(der.begin(), der.end()));
  EXPECT_EQ(config->clientCertPEM, HostIdentity::pem(hosttest::identity()->certDER(), "CERTIFICATE"));
  const int pairs = pairRequests(host);
  EXPECT_GT(pairs, 0);
  // Known now: the next derivation asks no PIN.
  EXPECT_EQ(hosttest::run(maker.make(card, session)), config);
  EXPECT_EQ(pairRequests(host), pairs);
}

TEST(FilesConfigMakerWithHost, ARefusalIsFinalWhileACutConnectionIsTriedAgain) {
  // A refusal says the host will not take this computer: asking again would show a new PIN every half
  // minute. A cut connection says nothing about the host: the next reconcile pairs again.
  struct Case {
    const char* name;
    FakeHostApi::PairingFault fault;
    bool askedAgain;
  } cases[] = {
      {"wrong PIN", FakeHostApi::PairingFault::wrongPin, false},
      {"connection cut", FakeHostApi::PairingFault::refuseChallenge, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hosttest::HostWorld world;
    FakeHostApi host(withFault(c.fault));
    host.start();
    world.relayTo(host);
    FilesConfigMaker maker(
        [&](std::string, std::optional<std::string>, FilesConfigMaker::Session) -> Async<PairingTarget> {
          co_return targetFor(host);
        },
        world.environment());
    WorkstationCardData card;
    card.id = "ws-1";
    auto session = std::make_shared<TokenSession>();
    EXPECT_FALSE(hosttest::run(maker.make(card, session)));
    const int pairs = pairRequests(host);
    EXPECT_GT(pairs, 0);
    EXPECT_FALSE(hosttest::run(maker.make(card, session)));
    if (c.askedAgain) {
      EXPECT_GT(pairRequests(host), pairs);
    } else {
      EXPECT_EQ(pairRequests(host), pairs);
    }
  }
}

}  // namespace
}  // namespace quarro::app
