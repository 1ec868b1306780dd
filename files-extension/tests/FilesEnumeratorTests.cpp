// Directory enumeration against Apache: items of one listing, changes since the snapshot, anchors.
#include "ExtensionTestSupport.hpp"
#include "FilesEnumerator.hpp"

namespace quarro::files {
namespace {

namespace pfp = platform::fileprovider;

// Every test gets its own Apache, container folder and extension. The configuration is saved
// before the extension is made, and paths such as "/dir" serve directly as item identifiers,
// except for the root.
class FilesEnumeratorTest : public test::ExtensionFixture {
 protected:
  void SetUp() override {
    QUARRO_START_APACHE(apache);
    useConfig(test::configFor(apache));
    extension = makeExtension();
  }
  std::shared_ptr<pfp::Enumerator> enumerator(const std::string& path) {
    return *extension->enumerator(path == "/" ? pfp::ItemIdentifier::rootContainer()
                                              : pfp::ItemIdentifier{path});
  }
  quarro::testing::ApacheDavServer apache;
  std::shared_ptr<FilesExtension> extension;
};

TEST_F(FilesEnumeratorTest, ListsChildrenAndRecordsTheSnapshot) {
  apache.put("a.txt", "a");
  apache.put("empty/");
  auto root = enumerator("/");
  EXPECT_EQ(test::anchorOf(*root), "0") << "never listed";
  auto listed = test::listAll(*root);
  ASSERT_FALSE(listed.error);
  auto ids = listed.identifiers();
  // Sorted because the test makes no demand on the order in which the children are listed.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"/a.txt", "/empty"}));
  auto empty = test::listAll(*enumerator("/empty/"));
  EXPECT_TRUE(empty.items.empty());
  // The first recorded snapshot moves the anchor from "0" to "1". It is polled for because the
  // listing reports its items before it records them.
  EXPECT_TRUE(test::eventually([&] { return test::anchorOf(*enumerator("/empty/")) == "1"; }));
  EXPECT_EQ(test::anchorOf(*enumerator("/empty")), "0") << "/empty and /empty/ are two snapshots";
  EXPECT_TRUE(test::eventually([&] { return test::anchorOf(*root) == "1"; }));

  // The unknown anchor brings neither an error nor a full resend: changes are measured against the
  // recorded snapshot, and the answer carries the current anchor.
  auto nothing = test::changesOf(*root, "an anchor never given out");
  EXPECT_FALSE(nothing.error);
  EXPECT_EQ(nothing.updateCalls + nothing.deleteCalls, 0) << ::testing::PrintToString(nothing.updatedIds());
  EXPECT_EQ(nothing.anchor->text(), test::anchorOf(*root));
}

TEST_F(FilesEnumeratorTest, ChangesReportUpdatesAndDeletionsAndForgetBelowThem) {
  apache.put("keep.txt", "k");
  apache.put("dir/sub/x", "x");
  auto root = enumerator("/");
  test::listAll(*root);
  test::listAll(*enumerator("/dir"));
  test::listAll(*enumerator("/dir/sub"));
  const auto& store = extension->state()->store;
  // The snapshots must be on disk before the tree is altered. Without the one of "/", there would
  // be nothing to compare with and "/dir" could not show up as deleted.
  ASSERT_TRUE(test::eventually([&] {
    return std::filesystem::exists(store.url("/")) && std::filesystem::exists(store.url("/dir/sub"));
  }));

  // Removed directly in the document root, without a request through the extension, so only the
  // next comparison can find out.
  std::filesystem::remove_all(apache.documentRoot() / "dir");
  apache.put("new.txt", "n");
  // Asks from the default anchor "0" and still gets just the difference to the snapshot: keep.txt
  // is in neither list. The new state is recorded in turn, which takes the anchor from "1" to "2".
  auto changed = test::changesOf(*root);
  ASSERT_FALSE(changed.error);
  EXPECT_EQ(changed.updatedIds(), std::vector<std::string>{"/new.txt"});
  EXPECT_EQ(changed.deletedIds(), std::vector<std::string>{"/dir"}) << "one deletion for the folder";
  EXPECT_EQ(changed.anchor->text(), "2");
  // Deleting a folder also drops the snapshots below it, although only "/dir" was reported.
  EXPECT_FALSE(std::filesystem::exists(store.url("/dir")));
  EXPECT_FALSE(std::filesystem::exists(store.url("/dir/sub")));

  // Asking the deleted folder itself for changes ends in an error, not in a list of deletions.
  auto gone = test::changesOf(*enumerator("/dir"));
  EXPECT_EQ(gone.error, pfp::FileProviderError::fileProvider(-1005));
}

}  // namespace
}  // namespace quarro::files
