// The configuration's identity half: what this computer shows the host and the certificate pinned for it, and
// a workspace without a host address, which contacts nobody.
// g++ 12 misreads the coroutine frames' sized delete as a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "files/FilesConfigMaker.hpp"

#include <gtest/gtest.h>

#include <quarro/platform/dispatch/MainExecutor.hpp>
#include <quarro/platform/dispatch/Task.hpp>
#include <quarro/platform/keychain/MemoryKeychain.hpp>
#include <quarro/platform/security/RsaPrivateKey.hpp>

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
  HostSessionEnvironment env;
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
