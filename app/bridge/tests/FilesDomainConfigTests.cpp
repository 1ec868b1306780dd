// The domain configuration file: names, JSON form, strict reading, owner-only saving and removal.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "FilesDomainConfigStore.hpp"
#include "quarro/testing/TestIdentity.hpp"

#include <gtest/gtest.h>
#include "quarro/testing/TempDir.hpp"

namespace quarro::bridge {
namespace {

namespace fs = std::filesystem;
using store = FilesDomainConfigStore;

FilesDomainConfig sample() {
  return {"10.0.0.7",
          47990,
          "My / Workspace",
          {0x30, 0x82, 0x01, 0xff, 0x00},
          "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n",
          "-----BEGIN RSA PRIVATE KEY-----\nBBBB\n-----END RSA PRIVATE KEY-----\n"};
}

unsigned mode(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

using quarro::testing::TempDir;

TEST(FilesDomainConfigStoreTest, TurnsIdentifiersIntoFileNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"ws-1a2b", "ws-1a2b.json"},
      {"team/ws 1", "team_ws_1.json"},
      {"caf\xC3\xA9", "caf\xC3\xA9.json"},
      {"cafe\xCC\x81", "cafe\xCC\x81.json"},                  // e with a combining accent is one letter
      {"\xE0\xA5\xAA\xD9\xA3", "\xE0\xA5\xAA\xD9\xA3.json"},  // digits of other scripts
      {"a.b", "a_b.json"},
      {"\xF0\x9F\x98\x80x", "_x.json"},
      {"", ".json"},
  };
  for (const auto& [id, name] : cases) EXPECT_EQ(store::fileName(id), name) << id;
  EXPECT_EQ(store::configUrl("/data", "a/b"), store::configUrl("/data", "a_b"));
  EXPECT_EQ(store::configUrl("/data", "ws-1"),
            fs::path("/data/Library/Application Support/Quarro/files-domains/ws-1.json"));
}

TEST(FilesDomainConfigStoreTest, TheAppSideRootIsTheExtensionsContainer) {
  ::setenv("XDG_DATA_HOME", "/xdg", 1);
  EXPECT_EQ(store::appSideConfigUrl("w"),
            fs::path("/xdg/quarro/files/Library/Application Support/Quarro/files-domains/w.json"));
  ::unsetenv("XDG_DATA_HOME");
}

TEST(FilesDomainConfigTest, EncodesCompactJsonThatReadsBack) {
  const std::string json = sample().encode();
  EXPECT_EQ(json.find("\": "), std::string::npos);
  EXPECT_EQ(json.find('\n'), std::string::npos);
  EXPECT_NE(json.find("My \\/ Workspace"), std::string::npos);
  EXPECT_NE(json.find("\"pinnedServerCertDER\":\"MIIB\\/wA=\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"port\":47990"), std::string::npos);
  EXPECT_NE(json.find("-----\\nAAAA\\n"), std::string::npos);
  EXPECT_EQ(FilesDomainConfig::decode(json), sample());
}

TEST(FilesDomainConfigTest, EqualityCoversEveryField) {
  FilesDomainConfig other = sample();
  other.displayName = "Renamed";
  EXPECT_NE(other, sample());
  other = sample();
  other.pinnedServerCertDER.back() = 1;
  EXPECT_NE(other, sample());
}

TEST(FilesDomainConfigTest, RefusesFilesThatAreNotExactlyRight) {
  const std::string good = sample().encode();
  auto without = [&](const std::string& key) {
    auto j = good;
    const auto at = j.find("\"" + key + "\"");
    const auto end = j.find(",\"", at);
    j.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
    if (j.back() != '}') j += "}";
    return j;
  };
  auto replaced = [&](const std::string& from, const std::string& to) {
    auto j = good;
    j.replace(j.find(from), from.size(), to);
    return j;
  };
  const std::string bad[] = {
      replaced("\"port\":47990", "\"port\":\"47990\""),
      replaced("\"port\":47990", "\"port\":47990.5"),
      replaced("\"host\":\"10.0.0.7\"", "\"host\":7"),
      replaced("MIIB\\/wA=", "MIIB\\/wA"),
      replaced("MIIB\\/wA=", "MIIB\\n\\/wA="),
      replaced("MIIB\\/wA=", "MI!B\\/wA="),
      without("clientKeyPEM"),
      without("displayName"),
      "[]",
      "not json",
      "",
  };
  for (const auto& text : bad) EXPECT_FALSE(FilesDomainConfig::decode(text)) << text;
  EXPECT_TRUE(FilesDomainConfig::decode(replaced("{", "{\"extra\":[1],"))) << "unknown keys are ignored";
}

TEST(FilesDomainConfigTest, PinnedPemHasTheStandardLayout) {
  const auto identity = quarro::testing::TestIdentity::make("host");
  FilesDomainConfig config = sample();
  config.pinnedServerCertDER = identity.certDer;
  EXPECT_EQ(config.pinnedServerCertPEM(), identity.certPem);
}

TEST(FilesDomainConfigStoreTest, SavesOwnerOnlyInNewOwnerOnlyFolders) {
  TempDir temp;
  const mode_t old = ::umask(0);
  const fs::path existing = temp.path() / "home";
  fs::create_directories(existing);
  fs::permissions(existing, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  const fs::path file = store::configUrl(existing / "container", "ws-1");
  ASSERT_TRUE(store::save(sample(), file));
  EXPECT_EQ(mode(file), 0600u);
  EXPECT_EQ(mode(file.parent_path()), 0700u);
  EXPECT_EQ(mode(existing / "container" / "Library" / "Application Support"), 0700u);
  EXPECT_EQ(mode(existing), 0750u) << "an existing folder keeps its permissions";
  EXPECT_EQ(store::load(file), sample());

  FilesDomainConfig renamed = sample();
  renamed.displayName = "Renamed";
  ASSERT_TRUE(store::save(renamed, file));
  EXPECT_EQ(mode(file), 0600u);
  EXPECT_EQ(store::load(file), renamed);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(file.parent_path())) ++entries;
  EXPECT_EQ(entries, 1u) << "no temporary file is left behind";
  ::umask(old);
}

TEST(FilesDomainConfigStoreTest, SavingFailsWhenTheFolderCannotBeMade) {
  TempDir temp;
  std::ofstream(temp.path() / "file") << "x";
  EXPECT_FALSE(store::save(sample(), temp.path() / "file" / "sub" / "c.json"));
}

TEST(FilesDomainConfigStoreTest, RemovingAndReadingWhatIsNotThere) {
  TempDir temp;
  store::remove(temp.path() / "missing.json");
  store::remove(temp.path() / "no-folder" / "missing.json");
  EXPECT_FALSE(store::load(temp.path() / "missing.json"));
  std::ofstream(temp.path() / "broken.json") << "{\"host\":";
  EXPECT_FALSE(store::load(temp.path() / "broken.json"));
  const fs::path file = temp.path() / "c.json";
  ASSERT_TRUE(store::save(sample(), file));
  store::remove(file);
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace quarro::bridge
