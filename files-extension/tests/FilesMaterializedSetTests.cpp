// The materialized set from a scripted enumerator of the service: folders only, "/" always, changes from
// the stored anchor with a fallback to everything, one refresh a minute unless marked stale.
#include <fstream>

#include "FakeManager.hpp"
#include "FilesMaterializedSet.hpp"
#include "quarro/platform/dispatch/VirtualClock.hpp"

namespace quarro::files {
namespace {

namespace pfp = platform::fileprovider;
using test::fileItem;
using test::folder;
using test::untyped;

// The directory is declared first and so destroyed last, after the store and the set that work in
// it. The virtual clock lets a test pass the one-minute limit without waiting.
class MaterializedSetTest : public ::testing::Test {
 protected:
  quarro::testing::TempDir dir{"materialized"};
  FilesSnapshotStore store{dir.path()};
  platform::dispatch::VirtualClock clock;
  test::FakeManager manager{dir.path() / "tmp"};
  FilesMaterializedSet set{store, clock};
  std::string file() {
    std::ifstream in(dir.path() / "materialized.json");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(MaterializedSetTest, FoldersOnlyAndTheRootAlways) {
  // The accented name has 3 characters in 5 bytes and "/a/c" has 4 in 4, so counting bytes would
  // swap the two. The file and the untyped item must not appear.
  manager.script->all = {folder("/b"), folder("/a/c"), folder("/\xC3\xA9\xC3\xA9"), fileItem("/notes.txt"),
                         untyped("/x")};
  manager.script->anchor = "";
  EXPECT_EQ(set.directories(&manager), (std::vector<std::string>{"/", "/b", "/\xC3\xA9\xC3\xA9", "/a/c"}))
      << "shorter first, counted in characters";
  EXPECT_EQ(file(), "{\"paths\":[\"/\",\"/a/c\",\"/b\",\"/\xC3\xA9\xC3\xA9\"]}")
      << "sorted, and no anchor without one";
}

TEST_F(MaterializedSetTest, ChangesFromTheAnchorAndAFallbackWhenItExpired) {
  manager.script->all = {folder("/a"), folder("/b")};
  set.refreshIfNeeded(&manager);
  EXPECT_EQ(manager.script->itemCalls, 1);
  EXPECT_NE(file().find("\"anchor\":\"QTE=\""), std::string::npos) << file();

  // The stored set is "/", "/a" and "/b". Taking "/a" out and adding "/c" gives the expected
  // three, and "/c/f" is left out as a file.
  manager.script->updated = {folder("/c"), fileItem("/c/f")};
  manager.script->deleted = {pfp::ItemIdentifier{"/a"}};
  // The clock has not moved since the first refresh, so without this mark the next call would ask
  // for nothing.
  set.markStale();
  set.refreshIfNeeded(&manager);
  EXPECT_EQ(manager.script->changeCalls, 1);
  EXPECT_EQ(set.paths(), (std::set<std::string>{"/", "/b", "/c"}));

  set.refreshIfNeeded(&manager);
  EXPECT_EQ(manager.script->changeCalls, 1) << "not asked again within a minute";
  // Exactly 60 seconds is already enough for the next refresh.
  clock.advance(std::chrono::seconds(60));
  set.refreshIfNeeded(&manager);
  EXPECT_EQ(manager.script->changeCalls, 2);

  manager.script->changeError =
      pfp::FileProviderError::fileProvider(pfp::FileProviderError::syncAnchorExpired);
  // The new full list has none of the earlier folders, so "/b" and "/c" must go: the fallback
  // replaces the set and does not add to it.
  manager.script->all = {folder("/z")};
  set.markStale();
  set.refreshIfNeeded(&manager);
  EXPECT_EQ(set.paths(), (std::set<std::string>{"/", "/z"})) << "a full enumeration in the same refresh";
}

TEST_F(MaterializedSetTest, SnapshotsOfFoldersThatLeftTheSetArePruned) {
  for (const char* p : {"/", "/kept", "/dropped"}) store.save({{}, 1, std::string(p)}, p);
  manager.script->all = {folder("/kept")};
  set.refreshIfNeeded(&manager);
  EXPECT_TRUE(std::filesystem::exists(store.url("/")));
  EXPECT_TRUE(std::filesystem::exists(store.url("/kept")));
  EXPECT_FALSE(std::filesystem::exists(store.url("/dropped")));

  // The clock stands still, yet the new object asks at once, so the minute limit is not carried
  // over in the store. The anchor is, which is why it asks for changes.
  FilesMaterializedSet reloaded(store, clock);
  manager.script->updated = {};
  manager.script->deleted = {};
  reloaded.refreshIfNeeded(&manager);
  EXPECT_EQ(manager.script->changeCalls, 1) << "a new process asks for changes since the stored anchor";
  EXPECT_TRUE(reloaded.contains("/kept"));
}

}  // namespace
}  // namespace quarro::files
