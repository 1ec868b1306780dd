// Paired hosts in the keychain: one record per address exactly as written, the later certificate winning,
// and stored items that do not read back counting as no record.
#include <gtest/gtest.h>

#include "quarro/platform/keychain/MemoryKeychain.hpp"

#include "streaming/host/HostIdentity.hpp"
#include "streaming/host/HostStore.hpp"

namespace quarro::app {
namespace {

using Bytes = HostIdentity::Bytes;

// Saves and loads paired hosts through HostStore while keeping a second hold on the same in-memory
// keychain. One test writes through the store and then reads the raw JSON from the keychain; the
// other plants raw items made with bytesOf and asks the store to load them. Because the keychain
// is shared, either side sees the other's changes at once.
Bytes bytesOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

TEST(HostStore, SavingAgainReplacesTheRecordOfThatAddressOnly) {
  auto keychain = std::make_shared<platform::keychain::MemoryKeychain>();
  HostStore store(keychain);
  EXPECT_FALSE(store.load("10.0.0.5"));

  store.save("10.0.0.5", Bytes(40, 1));
  store.save("10.0.0.5", Bytes(40, 2));
  store.save("host.example", Bytes(40, 3));
  // The trailing space makes this another address, so it must leave the record without the space
  // as it was.
  store.save("10.0.0.5 ", Bytes(40, 4));

  const auto der = [&](const std::string& address) -> std::optional<Bytes> {
    auto host = store.load(address);
    if (!host) return std::nullopt;
    EXPECT_EQ(host->address, address);
    // The record holds PEM, so it is decoded before it is compared with the bytes that were saved.
    return HostIdentity::certificateDER(host->serverCertPEM);
  };
  EXPECT_EQ(der("10.0.0.5"), Bytes(40, 2));
  EXPECT_EQ(der("host.example"), Bytes(40, 3));
  EXPECT_EQ(der("10.0.0.5 "), Bytes(40, 4));
  EXPECT_FALSE(store.load("10.0.0.6"));

  const auto stored = keychain->read(HostStore::service, "10.0.0.5");
  ASSERT_TRUE(stored);
  const std::string json(stored->begin(), stored->end());
  EXPECT_NE(json.find("\"address\":\"10.0.0.5\""), std::string::npos) << json;
  // JSON escapes the PEM's line feed, so the stored text has a backslash and an n there, not a
  // real line break.
  EXPECT_NE(json.find("\"serverCertPEM\":\"-----BEGIN CERTIFICATE-----\\n"), std::string::npos) << json;
}

TEST(HostStore, ItemsThatDoNotReadBackAreNoRecord) {
  auto keychain = std::make_shared<platform::keychain::MemoryKeychain>();
  HostStore store(keychain);
  const std::vector<std::string> stored = {
      R"({"address":"a"})",
      R"({"serverCertPEM":"x"})",
      R"({"address":"a","serverCertPEM":7})",
      "not json",
      "",
  };
  for (const auto& text : stored) {
    ASSERT_TRUE(keychain->add(HostStore::service, "a", bytesOf(text)));
    EXPECT_FALSE(store.load("a")) << text;
    // Removal frees the account for the next row, and also shows that the failed load left the
    // item in place.
    ASSERT_TRUE(keychain->remove(HostStore::service, "a"));
  }
  // The record's own address is not compared with the one asked for.
  ASSERT_TRUE(keychain->add(HostStore::service, "a", bytesOf(R"({"address":"b","serverCertPEM":"p"})")));
  EXPECT_EQ(store.load("a"), (PairedHost{"b", "p"}));
}

}  // namespace
}  // namespace quarro::app
