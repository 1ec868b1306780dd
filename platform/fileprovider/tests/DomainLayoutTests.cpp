// Per-domain folders keyed by the name hash, mount points from display names, and the private runtime folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "quarro/platform/fileprovider/DomainLayout.hpp"
#include "quarro/platform/fileprovider/NameHash.hpp"
#include "quarro/testing/TempDir.hpp"

namespace quarro::platform::fileprovider {
namespace {

// Replacing each slash with an underscore, as mountPoint does for display names, would turn both
// ids into "a_b". The pair therefore shows that folders and files follow the hash and not a
// cleaned-up name.
TEST(DomainLayout, EveryFolderIsKeyedByTheIdentifiersHash) {
  DomainRoots roots{"/h", "/d", "/c", "/r"};
  const DomainLayout a(roots, "a/b");
  const DomainLayout b(roots, "a_b");
  EXPECT_EQ(a.key(), nameHashHex("a/b"));
  EXPECT_NE(a.cacheFolder(), b.cacheFolder()) << "ids that one file name rule would merge stay apart";
  EXPECT_NE(a.socketFile(), b.socketFile());
  EXPECT_NE(a.lockFile(), b.lockFile());
  EXPECT_NE(a.hostStateFolder(), b.hostStateFolder());
  EXPECT_NE(a.extensionStateFolder(), b.extensionStateFolder());
  // The socket sits directly in the fourth root, with no folder per domain in between.
  EXPECT_EQ(a.socketFile(), std::filesystem::path("/r") / (a.key() + ".sock"));
}

TEST(DomainLayout, MountPointsFromDisplayNames) {
  DomainRoots roots{"/home/u", "/d", "/c", "/r"};
  // A separator or NUL becomes "_", so "a/../b" ends as the single component "a_.._b" and cannot
  // climb. The NUL case passes its length because a plain literal would stop at "x".
  const std::pair<std::string, const char*> cases[] = {
      {"Project", "/home/u/Quarro/Project"},
      {"a/../b", "/home/u/Quarro/a_.._b"},
      {"..", "/home/u/Quarro/Workspace"},
      {"", "/home/u/Quarro/Workspace"},
      {std::string("x\0y", 3), "/home/u/Quarro/x_y"},
  };
  for (const auto& [name, path] : cases) EXPECT_EQ(DomainLayout::mountPoint(roots, name), path) << name;
}

TEST(DomainLayout, ThePrivateFolderMustBeOnlyThisUsers) {
  quarro::testing::TempDir dir("layout");
  const auto fresh = dir.path() / "run" / "quarro-files";
  ASSERT_TRUE(ensurePrivateFolder(fresh));
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ::chmod(fresh.c_str(), 0755);
  EXPECT_FALSE(ensurePrivateFolder(fresh)) << "open to others";
  const auto link = dir.path() / "link";
  // The target is a real folder, so a check that followed links would see a directory here.
  std::filesystem::create_directory_symlink(dir.path(), link);
  EXPECT_FALSE(ensurePrivateFolder(link)) << "not a real folder";

  // The test never creates "p" itself, so this write also has to make the parent folder.
  ASSERT_TRUE(writeFileAtomically(dir.path() / "p" / "f.json", "{}"));
  ASSERT_EQ(::stat((dir.path() / "p" / "f.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(*readWholeFile(dir.path() / "p" / "f.json"), "{}");
}

}  // namespace
}  // namespace quarro::platform::fileprovider
