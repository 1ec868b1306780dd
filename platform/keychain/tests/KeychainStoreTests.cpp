// Every backend keeps the same item semantics; the file backend keeps its file private and whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "quarro/platform/keychain/FileKeychain.hpp"
#include "quarro/platform/keychain/MemoryKeychain.hpp"
#include "quarro/testing/TempDir.hpp"

namespace quarro::platform::keychain {
namespace {

namespace fs = std::filesystem;

using quarro::testing::TempDir;

// Takes the characters without a terminating zero, so bytes("x") is one byte long.
Bytes bytes(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// lstat reports on a link itself and not on its target. The mask drops the file type bits, so a
// regular file with st_mode 0100600 gives 0600.
unsigned modeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// One test parameter: the name becomes part of the test's name, and the function builds a store,
// inside the given folder if it needs one.
struct Backend {
  const char* name;
  std::function<std::shared_ptr<KeychainStore>(const fs::path&)> make;
};

class EveryBackend : public ::testing::TestWithParam<Backend> {
 protected:
  TempDir dir_;
  // Must stay below dir_: it is built from that folder, and members are destroyed in reverse, so
  // the store goes before its folder does.
  std::shared_ptr<KeychainStore> store_ = GetParam().make(dir_.path());
};

TEST_P(EveryBackend, AddReadUpdateRemove) {
  auto& store = *store_;
  const Bytes tokens = bytes(R"({"access":"a","refresh":"r"})");
  ASSERT_TRUE(store.add("app.quarro.oauth", "tokens", tokens));
  // Comparing an expected with a value is true only if it holds an equal value, so a failed read
  // fails this check too.
  EXPECT_EQ(store.read("app.quarro.oauth", "tokens"), tokens);

  ASSERT_TRUE(store.update("app.quarro.oauth", "tokens", bytes("second")));
  EXPECT_EQ(store.read("app.quarro.oauth", "tokens"), bytes("second"));

  // Items differ by service and by account.
  ASSERT_TRUE(store.add("app.quarro.oauth", "other", bytes("x")));
  // Zero bytes and 0xFF are neither text nor valid UTF-8, so this shows that values are stored as
  // raw bytes.
  ASSERT_TRUE(store.add("app.quarro.hosts", "tokens", Bytes{0, 0xFF, 0}));
  EXPECT_EQ(store.read("app.quarro.hosts", "tokens"), (Bytes{0, 0xFF, 0}));

  ASSERT_TRUE(store.remove("app.quarro.oauth", "tokens"));
  auto gone = store.read("app.quarro.oauth", "tokens");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().status, KeychainStatus::itemNotFound);
  // Removing one account must leave the other account of the same service alone.
  EXPECT_EQ(store.read("app.quarro.oauth", "other"), bytes("x"));
}

TEST_P(EveryBackend, MissingAndDuplicateItemsAreDistinctErrors) {
  auto& store = *store_;
  struct Case {
    const char* what;
    // Read returns bytes while the other operations return nothing, so its case below drops the
    // value to fit this common type.
    std::function<std::expected<void, KeychainError>()> op;
    KeychainStatus expected;
  };
  ASSERT_TRUE(store.add("svc", "present", bytes("v")));
  const Case cases[] = {
      {"add existing", [&] { return store.add("svc", "present", bytes("w")); },
       KeychainStatus::duplicateItem},
      {"update missing", [&] { return store.update("svc", "absent", bytes("w")); },
       KeychainStatus::itemNotFound},
      {"remove missing", [&] { return store.remove("svc", "absent"); }, KeychainStatus::itemNotFound},
      {"read missing",
       [&]() -> std::expected<void, KeychainError> {
         auto r = store.read("svc", "absent");
         if (!r) return std::unexpected(r.error());
         return {};
       },
       KeychainStatus::itemNotFound},
  };
  for (const auto& c : cases) {
    auto result = c.op();
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().status, c.expected) << c.what;
  }
  EXPECT_EQ(store.read("svc", "present"), bytes("v"));  // the failed add changed nothing
  // Pins the numeric values, so that renumbering the enum fails here.
  EXPECT_EQ(static_cast<int>(KeychainStatus::itemNotFound), -25300);
  EXPECT_EQ(static_cast<int>(KeychainStatus::duplicateItem), -25299);
}

INSTANTIATE_TEST_SUITE_P(
    Backends, EveryBackend,
    ::testing::Values(Backend{"memory", [](const fs::path&) { return std::make_shared<MemoryKeychain>(); }},
                      Backend{"file",
                              [](const fs::path& dir) {
                                // The "quarro" folder does not exist yet, so the file backend also
                                // has to create it.
                                return std::make_shared<FileKeychain>(dir / "quarro" / "keychain.json");
                              }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileKeychain, ItemsOutliveTheObject) {
  TempDir dir;
  auto path = dir.path() / "keychain.json";
  // Each line uses a temporary object that is gone by the next one, so the bytes can come only
  // from the file.
  ASSERT_TRUE(FileKeychain(path).add("app.quarro.device-id", "device-id", bytes("D-1")));
  EXPECT_EQ(FileKeychain(path).read("app.quarro.device-id", "device-id"), bytes("D-1"));
}

TEST(FileKeychain, FileAndFolderAreOwnerOnlyWhateverTheUmask) {
  TempDir dir;
  auto path = dir.path() / "quarro" / "keychain.json";
  // With a umask of 0 nothing is masked off, so the modes seen are those the code asked for. The
  // umask belongs to the whole process, so it is restored before an assertion can leave the test.
  auto old = ::umask(0);
  auto added = FileKeychain(path).add("s", "a", bytes("secret"));
  ::umask(old);
  ASSERT_TRUE(added);
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(modeOf(path.parent_path()), 0700u);
}

TEST(FileKeychain, RewriteNarrowsAWidenedFile) {
  TempDir dir;
  auto path = dir.path() / "keychain.json";
  FileKeychain store(path);
  ASSERT_TRUE(store.add("s", "a", bytes("1")));
  // Plays a user or tool that opened the file to others; the update must bring it back to 0600.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ASSERT_TRUE(store.update("s", "a", bytes("2")));
  EXPECT_EQ(modeOf(path), 0600u);
}

TEST(FileKeychain, SymbolicLinkIsNeverFollowed) {
  TempDir dir;
  auto victim = dir.path() / "victim";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // store runs.
  std::ofstream(victim) << "do not touch";
  auto path = dir.path() / "keychain.json";
  fs::create_symlink(victim, path);

  FileKeychain store(path);
  auto read = store.read("s", "a");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().status, KeychainStatus::ioFailed);
  EXPECT_NE(read.error().message.find("symbolic link"), std::string::npos);
  // add has to load the items before it can save, so it stops at the link as read does.
  EXPECT_FALSE(store.add("s", "a", bytes("secret")));
  EXPECT_EQ(readFile(victim), "do not touch");
  // The link must still be there: replacing it with a regular file would also leave the victim
  // untouched, yet count as a write.
  EXPECT_TRUE(fs::is_symlink(path));
}

TEST(FileKeychain, UnreadableFileIsReportedAndKept) {
  TempDir dir;
  auto path = dir.path() / "keychain.json";
  // One sample for each stage of loading: text that is not JSON, an item without account and data,
  // and data that is not Base64.
  const char* bad[] = {"not json", R"({"items":[{"service":"s"}]})",
                       R"({"items":[{"service":"s","account":"a","data":"%%%"}]})"};
  for (const char* text : bad) {
    std::ofstream(path, std::ios::trunc) << text;
    FileKeychain store(path);
    auto read = store.read("s", "a");
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().status, KeychainStatus::decodeFailed) << text;
    // A different account is used, so the failure comes from the unreadable file and not from a
    // duplicate.
    EXPECT_FALSE(store.add("s", "b", bytes("x"))) << text;
    EXPECT_EQ(readFile(path), text) << "a failed change must not overwrite the file";
  }
}

TEST(FileKeychain, NoTemporaryFilesAreLeftBehind) {
  TempDir dir;
  FileKeychain store(dir.path() / "keychain.json");
  // Five adds mean five full rewrites, each a chance to leave a temporary file.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(store.add("s", std::to_string(i), bytes("x")));
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    auto name = entry.path().filename().string();
    // The lock file is expected to stay; it is not deleted after use.
    EXPECT_TRUE(name == "keychain.json" || name == "keychain.json.lock") << name;
  }
}

TEST(FileKeychain, StandardPathFollowsXdgDataHome) {
  const char* saved = std::getenv("XDG_DATA_HOME");
  // Copied before the environment changes, since the pointer from getenv may not survive that;
  // `saved` itself is later tested just for null.
  std::string restore = saved ? saved : "";
  ::setenv("XDG_DATA_HOME", "/tmp/xdg-data", 1);
  EXPECT_EQ(FileKeychain::standardPath(), fs::path("/tmp/xdg-data/quarro/keychain.json"));
  ::unsetenv("XDG_DATA_HOME");
  // With XDG_DATA_HOME unset the path falls back to the home directory; without a HOME there is
  // nothing to compare with, so the check is skipped.
  if (const char* home = std::getenv("HOME")) {
    EXPECT_EQ(FileKeychain::standardPath(), fs::path(home) / ".local/share/quarro/keychain.json");
  }
  // If the variable was unset at the start, the unsetenv above has already restored that state.
  if (saved) ::setenv("XDG_DATA_HOME", restore.c_str(), 1);
}

}  // namespace
}  // namespace quarro::platform::keychain
