// Round trips of every type, strict typing, atomic saves, observers and the standard location.
#include "quarro/platform/defaults/DefaultsStore.hpp"

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "quarro/testing/TempDir.hpp"

// What the store asks of the file system while a test listens: every fsync with the path of its file, and
// every rename with the bytes the renamed file holds at that moment.
namespace {
// Runs the store against temporary folders and watches how a save reaches the disk by defining
// fsync and rename in the test program itself. Both pass each call on to the C library's function
// and add to diskEvents only while listening is set, which one test does around a single save. The
// mutex guards the flag and the log together. The fill and expect helpers are shared by the
// in-memory and the file round trip, so both must give the same answers.
std::mutex diskMutex;
bool listening = false;
std::vector<std::string> diskEvents;

std::string pathOf(int fd) {
  // On Linux this entry is a link to the open file. readlink writes no terminating zero, so the
  // string is built from the returned length.
  char buf[4096];
  auto n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}
}  // namespace

extern "C" int fsync(int fd) {
  using Real = int (*)(int);
  // RTLD_NEXT looks up the next definition after this one; calling fsync by name would come
  // straight back here.
  static auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "fsync"));
  int rc = real(fd);
  std::lock_guard lock(diskMutex);
  if (listening) diskEvents.push_back("fsync " + pathOf(fd));
  return rc;
}

extern "C" int rename(const char* from, const char* to) noexcept {
  using Real = int (*)(const char*, const char*);
  static auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "rename"));
  {
    std::lock_guard lock(diskMutex);
    if (listening) {
      // Logged before the real call, while the old name still exists, so the byte count shows how
      // much had been written when the rename was asked for.
      std::ifstream in(from, std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      diskEvents.push_back(std::string("rename ") + from + " -> " + to + " holding " +
                           std::to_string(bytes.str().size()) + " bytes");
    }
  }
  return real(from, to);
}

namespace quarro::platform::defaults {
namespace {

namespace fs = std::filesystem;

using quarro::testing::TempDir;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void fillEveryType(DefaultsStore& store) {
  // A fatal assertion in a helper leaves only the helper, so the calling test goes on and checks
  // the values anyway.
  ASSERT_TRUE(store.setBool("quarro.analytics.enabled", false));
  // Too large for 32 bits, so narrowing anywhere on the way would change it. Read back from a file
  // it arrives as an unsigned number, while the -7 below stays signed, which covers both branches
  // of integer().
  ASSERT_TRUE(store.setInteger("quarro.spendCapSeen", 1'750'000'000'123));
  ASSERT_TRUE(store.setInteger("negative", -7));
  ASSERT_TRUE(store.setString("quarro.theme", "dark"));
  ASSERT_TRUE(store.setString("unicode", "Zoë ✓"));
  // 0xFE and 0xFF never occur in valid UTF-8, so these bytes could not be stored as a plain JSON
  // string.
  ASSERT_TRUE(store.setData("blob", DefaultsStore::Bytes{0, 1, 2, 0xFE, 0xFF}));
  ASSERT_TRUE(store.setData("empty-blob", DefaultsStore::Bytes{}));
}

void expectEveryType(const DefaultsStore& store) {
  // Comparing the optional itself with false fails if the key is absent.
  EXPECT_EQ(store.boolValue("quarro.analytics.enabled"), false);
  EXPECT_EQ(store.integer("quarro.spendCapSeen"), 1'750'000'000'123);
  EXPECT_EQ(store.integer("negative"), -7);
  EXPECT_EQ(store.string("quarro.theme"), "dark");
  EXPECT_EQ(store.string("unicode"), "Zoë ✓");
  EXPECT_EQ(store.data("blob"), (DefaultsStore::Bytes{0, 1, 2, 0xFE, 0xFF}));
  // An empty value must come back as present and empty, not as absent.
  EXPECT_EQ(store.data("empty-blob"), DefaultsStore::Bytes{});
}

TEST(DefaultsStore, EveryTypeRoundTripsInMemory) {
  DefaultsStore store;
  fillEveryType(store);
  expectEveryType(store);
  EXPECT_FALSE(store.file().has_value());
}

TEST(DefaultsStore, EveryTypeRoundTripsThroughTheFile) {
  TempDir dir;
  // The nested folder does not exist yet, so the first save has to create it.
  auto path = dir.path() / "nested" / "defaults.json";
  {
    DefaultsStore store(path);
    fillEveryType(store);
  }
  DefaultsStore reopened(path);
  EXPECT_FALSE(reopened.loadProblem());
  expectEveryType(reopened);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(DefaultsStore, NewFileIsOnDiskBeforeItReplacesTheOld) {
  TempDir dir;
  auto path = dir.path() / "defaults.json";
  DefaultsStore store(path);
  // Saved before listening starts, so that the watched save replaces an existing file.
  ASSERT_TRUE(store.setString("first", "1"));
  {
    std::lock_guard lock(diskMutex);
    diskEvents.clear();
    listening = true;
  }
  ASSERT_TRUE(store.setString("second", std::string(10000, 'x')));
  std::vector<std::string> events;
  {
    std::lock_guard lock(diskMutex);
    listening = false;
    events = diskEvents;
  }
  // The size of the finished file; the rename entry can show the same number only if the new
  // content was complete by then.
  const auto size = std::to_string(fs::file_size(path));
  auto renamed = std::find_if(events.begin(), events.end(),
                              [](const std::string& e) { return e.starts_with("rename "); });
  ASSERT_NE(renamed, events.end());
  // Skips the 7 characters of "rename " and stops at the arrow. In "rename /d/a -> /d/b" the arrow
  // starts at 11, so 11 - 7 = 4 characters give "/d/a".
  const std::string temp = renamed->substr(7, renamed->find(" -> ") - 7);
  EXPECT_EQ(*renamed, "rename " + temp + " -> " + path.string() + " holding " + size + " bytes");
  // The new file was flushed whole before the rename made it the file.
  EXPECT_NE(std::find(events.begin(), renamed, "fsync " + temp), renamed);
  // And the folder after it, so that the rename itself survives a crash.
  EXPECT_NE(std::find(renamed, events.end(), "fsync " + dir.path().string()), events.end());
}

TEST(DefaultsStore, ReadersAnswerNothingForOtherTypesAndAbsentKeys) {
  DefaultsStore store;
  // A string under a key that is elsewhere a bool: readers check the stored type and do not
  // convert "yes".
  ASSERT_TRUE(store.setString("quarro.analytics.enabled", "yes"));
  ASSERT_TRUE(store.setBool("flag", true));
  EXPECT_FALSE(store.boolValue("quarro.analytics.enabled"));
  EXPECT_FALSE(store.integer("flag"));
  EXPECT_FALSE(store.string("flag"));
  EXPECT_FALSE(store.data("quarro.analytics.enabled"));
  EXPECT_FALSE(store.integer("absent"));
  EXPECT_FALSE(store.has("absent"));
  EXPECT_TRUE(store.has("flag"));
}

TEST(DefaultsStore, RemoveDeletesTheKeyFromTheFile) {
  TempDir dir;
  auto path = dir.path() / "defaults.json";
  DefaultsStore store(path);
  ASSERT_TRUE(store.setString("quarro.currentOrg", "org-1"));
  ASSERT_TRUE(store.remove("quarro.currentOrg"));
  ASSERT_TRUE(store.remove("quarro.currentOrg"));  // removing an absent key is no failure
  EXPECT_FALSE(store.has("quarro.currentOrg"));
  // A second store on the same path sees only what was saved, so this checks the file and not the
  // first store's memory.
  EXPECT_FALSE(DefaultsStore(path).has("quarro.currentOrg"));
}

TEST(DefaultsStore, FailedSaveKeepsOldFileAndOldValue) {
  TempDir dir;
  auto path = dir.path() / "defaults.json";
  DefaultsStore store(path);
  ASSERT_TRUE(store.setString("quarro.theme", "light"));
  const auto before = readFile(path);

  // A file-size limit below the new content makes the write fail even for root.
  auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit tiny = old;
  // Only the soft limit is lowered, since raising a lowered hard limit again needs privileges.
  // With SIGXFSZ ignored, a write beyond 8 bytes fails with an error instead of ending the
  // process.
  tiny.rlim_cur = 8;
  ::setrlimit(RLIMIT_FSIZE, &tiny);
  // The result is kept and checked only after the limit and the handler are restored: a failed
  // ASSERT returns at once and would leave the limit on the whole process for the tests that
  // follow.
  auto result = store.setString("quarro.theme", std::string(4096, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previousHandler);

  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message.find(path.string()), std::string::npos);
  EXPECT_EQ(readFile(path), before);
  EXPECT_EQ(store.string("quarro.theme"), "light");
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename(), "defaults.json") << "temporary file left behind";
  }
}

TEST(DefaultsStore, UnreadableFileIsMovedAsideNotOverwritten) {
  TempDir dir;
  auto path = dir.path() / "defaults.json";
  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // the store reads it.
  std::ofstream(path) << "{ not json";
  DefaultsStore store(path);
  ASSERT_TRUE(store.loadProblem());
  EXPECT_FALSE(store.has("anything"));
  // This save creates a new defaults.json, after which the file moved aside must still hold the
  // old text.
  ASSERT_TRUE(store.setBool("quarro.analytics.enabled", true));
  auto aside = path;
  aside += ".corrupt";
  EXPECT_EQ(readFile(aside), "{ not json");
}

TEST(DefaultsStore, ObserversHearChangesOfTheirKeyOnly) {
  DefaultsStore store;
  int themeChanges = 0;
  int otherChanges = 0;
  std::optional<std::string> seen;
  // Reading the store here would hang if change still held its mutex, because std::mutex cannot be
  // locked twice by one thread.
  auto theme = store.observe("quarro.theme", [&] {
    ++themeChanges;
    seen = store.string("quarro.theme");  // the store may be read from inside the callback
  });
  auto other = store.observe("quarro.currentOrg", [&] { ++otherChanges; });

  ASSERT_TRUE(store.setString("quarro.theme", "dark"));
  EXPECT_EQ(seen, "dark");
  ASSERT_TRUE(store.setString("quarro.theme", "dark"));  // same value: no change
  ASSERT_TRUE(store.remove("quarro.theme"));
  // The first write and the removal count; the equal write between them does not.
  EXPECT_EQ(themeChanges, 2);
  EXPECT_EQ(otherChanges, 0);

  theme.reset();
  ASSERT_TRUE(store.setString("quarro.theme", "light"));
  EXPECT_EQ(themeChanges, 2);
}

TEST(DefaultsStore, ObservationOutlivingTheStoreIsHarmless) {
  Observation observation;
  {
    DefaultsStore store;
    observation = store.observe("k", [] {});
  }
  // The state went away with the store, so the weak reference yields nothing and the cancel
  // function returns without doing anything.
  observation.reset();
}

TEST(DefaultsStore, StandardPathFollowsXdgConfigHome) {
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  // Copied because setenv may invalidate the pointer from getenv. The pointer itself is later only
  // tested for null, to tell an unset variable from an empty one.
  std::string restore = saved ? saved : "";
  ::setenv("XDG_CONFIG_HOME", "/tmp/xdg-config", 1);
  EXPECT_EQ(DefaultsStore::standardPath(), fs::path("/tmp/xdg-config/quarro/defaults.json"));
  ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  ::setenv("HOME", ::getenv("HOME") ? ::getenv("HOME") : "/root", 1);
  // A relative XDG_CONFIG_HOME is ignored in favour of HOME, which the line above makes sure is
  // set.
  EXPECT_EQ(DefaultsStore::standardPath(), fs::path(::getenv("HOME")) / ".config/quarro/defaults.json");
  if (saved) {
    ::setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace
}  // namespace quarro::platform::defaults
