// Snapshots: version texts, comparisons and generations, forgetting and pruning, the sweep generation.
#include <gtest/gtest.h>

#include <fstream>

#include "FilesSnapshotStore.hpp"
#include "quarro/testing/TempDir.hpp"

namespace quarro::files {
namespace {

using Seconds = std::chrono::system_clock::time_point;

// The path is built before the name is moved, which the left-to-right order inside the braces
// guarantees. It lies below /x even where a test lists another directory, so those comparisons
// rest on the names.
DavEntry entry(std::string name, bool dir, std::uint64_t size, std::string etag = {},
               std::optional<Seconds> mtime = {}) {
  return {"/x/" + name, std::move(name), dir, size, mtime, std::move(etag)};
}

class SnapshotStoreTest : public ::testing::Test {
 protected:
  quarro::testing::TempDir dir{"snapshots"};
  FilesSnapshotStore store{dir.path() / "state"};
};

TEST(FilesSnapshot, VersionTexts) {
  // The 700 milliseconds are there to be cut off: the version text of "d" ends in the whole second
  // 1700000000.
  const auto t = Seconds(std::chrono::milliseconds(1'700'000'000'700));
  const auto versions =
      FilesSnapshot::of({entry("d", true, 0, {}, t), entry("f", false, 12), entry("e", false, 1, "etag1"),
                         entry("dup", false, 1, "first"), entry("dup", false, 1, "second")});
  // Without a tag the text is the kind, the size and the second, with 0 for a missing date. A tag
  // replaces all three. Of two rows with the same name the later one counts.
  EXPECT_EQ(versions.at("d"), "d-0-1700000000");
  EXPECT_EQ(versions.at("f"), "f-12-0");
  EXPECT_EQ(versions.at("e"), "etag1");
  EXPECT_EQ(versions.at("dup"), "second");
  // The anchor holds the decimal digits as characters, so 12 becomes the two bytes '1' and '2' and
  // not one byte of value 12.
  EXPECT_EQ(generationAnchor(0), std::vector<std::uint8_t>{'0'});
  EXPECT_EQ(generationAnchor(12), (std::vector<std::uint8_t>{'1', '2'}));
}

TEST_F(SnapshotStoreTest, FileNamesFollowTheNameHash) {
  // The names are fixed values because snapshots are found again by them: a changed hash would
  // leave the stored files out of reach. The path is hashed as given, so a slash at the end makes
  // another file.
  EXPECT_EQ(store.url("/").filename(), "44bd54d473cd3d44.json");
  EXPECT_EQ(store.url("/docs").filename(), "3e44306529487ecb.json");
  EXPECT_NE(store.url("/docs"), store.url("/docs/"));
}

TEST_F(SnapshotStoreTest, ComparisonsAndGenerations) {
  // Nothing is stored for /x yet, so both rows count as updated and the generation starts at 1.
  // The comparison returns the new snapshot but leaves saving to the caller.
  auto [first, snap1] = store.diff("/x", {entry("a", false, 1, "e1"), entry("b", true, 0)});
  EXPECT_EQ(first.updated.size(), 2u);
  EXPECT_EQ(first.updatedDirectories, std::vector<std::string>{"b"});
  EXPECT_EQ(snap1.generation, 1u);
  store.save(snap1, "/x");
  EXPECT_EQ(::testing::internal::FilePath(store.url("/x").string()).FileOrDirectoryExists(), true);

  // An unchanged listing keeps the generation, so the anchor made from it stays valid.
  auto [same, snapSame] = store.diff("/x", {entry("a", false, 1, "e1"), entry("b", true, 0)});
  EXPECT_TRUE(same.empty());
  EXPECT_EQ(snapSame.generation, 1u);

  const auto t = Seconds(std::chrono::seconds(100));
  const auto tFraction = Seconds(std::chrono::milliseconds(100'400));
  // The tag of "a" changes, "b" turns from f-0-0 into d-0-0, and "gone" is missing from the
  // listing. The date of "c" is 100.4 seconds, which is cut to 100 and still gives f-5-100. Three
  // differences together raise the generation once, from 5 to 6.
  store.save({{{"a", "e1"}, {"b", "f-0-0"}, {"c", "f-5-100"}, {"gone", "x"}}, 5, "/x"}, "/x");
  auto [changes, next] = store.diff(
      "/x", {entry("a", false, 1, "e2"), entry("b", true, 0), entry("c", false, 5, {}, tFraction)});
  std::vector<std::string> updated;
  for (const auto& e : changes.updated) updated.push_back(e.name);
  EXPECT_EQ(updated, (std::vector<std::string>{"a", "b"}))
      << "a new etag and a file turned folder; not a fraction";
  EXPECT_EQ(changes.updatedDirectories, std::vector<std::string>{"b"});
  EXPECT_EQ(changes.removed, std::vector<std::string>{"gone"});
  EXPECT_EQ(next.generation, 6u);
  (void)t;

  store.save({{{"a", "e1"}}, 5, "/y"}, "/y");
  EXPECT_EQ(store.diff("/y", {entry("a", false, 1, "e1")}).second.generation, 5u);
  EXPECT_EQ(store.diff("/empty", {}).second.generation, 1u) << "an empty directory listed first stands at 1";
}

TEST_F(SnapshotStoreTest, TheSnapshotWithoutTheChangedRowsIsTheSame) {
  store.save({{{"a", "e1"}, {"gone", "x"}}, 7, "/n"}, "/n");
  // Both ways must agree on the generation as well as the versions: 7 for the stored listing, 8
  // after a new version or a removal, and 1 for directories never listed.
  const std::vector<std::pair<std::string, std::vector<DavEntry>>> cases = {
      {"/n", {entry("a", false, 1, "e1"), entry("gone", false, 1, "x")}},  // as stored
      {"/n", {entry("a", false, 1, "e2"), entry("gone", false, 1, "x")}},  // a new version
      {"/n", {entry("a", false, 1, "e1")}},                                // only a removal
      {"/new", {entry("a", false, 1, "e1"), entry("b", true, 0)}},         // never listed
      {"/new-empty", {}},
  };
  for (const auto& [path, listing] : cases) {
    EXPECT_EQ(store.next(path, listing), store.diff(path, listing).second) << path << " " << listing.size();
  }
}

TEST(FilesSnapshot, TheStoredFormIsCompactSortedAndEscaped) {
  // Names come out in byte order, so the control character is first and the accented name last.
  // Quotes, backslashes and control characters are escaped, while UTF-8 text is written as it is.
  const FilesSnapshot s{
      {{"b\"q", "e\\1"}, {"a\nline", "f-0-0"}, {"\x01", "d-0-5"}, {"\xc3\xa9t\xc3\xa9", "v"}}, 42, "/d\"ir"};
  EXPECT_EQ(
      s.encode(),
      "{\"generation\":42,\"path\":\"/d\\\"ir\",\"versions\":{\"\\u0001\":\"d-0-5\",\"a\\nline\":\"f-0-0\","
      "\"b\\\"q\":\"e\\\\1\",\"\xc3\xa9t\xc3\xa9\":\"v\"}}");
  EXPECT_EQ(FilesSnapshot::decode(s.encode()), s);
  // A snapshot without a path leaves the member out and does not write null, which the decoder
  // would refuse.
  EXPECT_EQ((FilesSnapshot{{}, 1, std::nullopt}).encode(), R"({"generation":1,"versions":{}})");
}

TEST(FilesSnapshot, DecodingTakesOnlyAWholeSnapshot) {
  using V = std::map<std::string, std::string>;
  // A repeated member is judged by its last value: a wrong type is forgiven if a good one follows,
  // but a good generation followed by -1 is not. Unknown members are skipped whatever they hold. A
  // missing path is accepted and a null one is not, and the generation must be a whole number
  // written without a fraction.
  const std::vector<std::pair<std::string, std::optional<FilesSnapshot>>> cases = {
      {R"({"versions":{"a":"1","b":"2"},"generation":3,"path":"/p"})",
       FilesSnapshot{V{{"a", "1"}, {"b", "2"}}, 3, "/p"}},
      {R"({"generation":3,"versions":{}})", FilesSnapshot{{}, 3, std::nullopt}},
      {R"({"versions":{"a":"1","a":"2"},"generation":0,"x":{"versions":[1,{"a":null}]}})",
       FilesSnapshot{V{{"a", "2"}}, 0, std::nullopt}},
      {R"({"versions":{"a":1},"generation":1,"versions":{"b":"2"},"path":3,"path":"/q"})",
       FilesSnapshot{V{{"b", "2"}}, 1, "/q"}},  // the last of each member counts
      {R"({"versions":{"a":"1"},"generation":1,"generation":-1})", std::nullopt},
      {R"({"versions":{"a":"1"},"generation":1.0})", std::nullopt},
      {R"({"versions":{"a":{"b":"c"}},"generation":1})", std::nullopt},
      {R"({"versions":["a"],"generation":1})", std::nullopt},
      {R"({"versions":{},"generation":1,"path":null})", std::nullopt},
      {R"({"versions":{}})", std::nullopt},
      {R"([{"versions":{},"generation":1}])", std::nullopt},
      {R"({"versions":{},"generation":1} x)", std::nullopt},
      {R"({"versions":{"a":"1"},"generation":1)", std::nullopt},
      {"", std::nullopt},
      {"7", std::nullopt},
  };
  // Each case is copied because the expected versions are emptied for the second check. Reading
  // without the versions must still refuse the same texts, including those where the versions
  // themselves are malformed.
  for (auto [json, expected] : cases) {
    EXPECT_EQ(FilesSnapshot::decode(json), expected) << json;
    if (expected) expected->versions.clear();
    EXPECT_EQ(FilesSnapshot::decode(json, false), expected) << json << " without the versions";
  }
}

TEST_F(SnapshotStoreTest, ForgetTakesEverythingBelowAndPruneKeepsTheSet) {
  for (const char* p : {"/a", "/a/b", "/a/b/c", "/ab", "/z"}) store.save({{}, 1, std::string(p)}, p);
  // The three paths at and below /a go, but "/ab" stays, so the match is by path level and not by
  // leading characters.
  store.forget("/a");
  std::set<std::string> left;
  for (const auto& [file, path] : store.storedSnapshots()) left.insert(path);
  EXPECT_EQ(left, (std::set<std::string>{"/ab", "/z"}));
  // The set names "/", for which no snapshot is stored. Pruning removes what is outside the set
  // and does not create what is missing.
  store.prune({"/", "/z"});
  left.clear();
  for (const auto& [file, path] : store.storedSnapshots()) left.insert(path);
  EXPECT_EQ(left, std::set<std::string>{"/z"});
}

TEST_F(SnapshotStoreTest, DamagedFilesCountAsAbsent) {
  // Opening a stream does not create folders, and nothing has been saved through the store yet, so
  // the test makes the folder before it writes files by hand.
  std::filesystem::create_directories(store.folder());
  std::ofstream(store.url("/nogen")) << R"({"versions":{"a":"x"},"path":"/nogen"})";
  EXPECT_EQ(store.diff("/nogen", {}).second.generation, 1u);
  // The comparison finds the file by the hash of its path, so the missing member does no harm and
  // the unchanged empty listing keeps generation 4. Forgetting goes by the path stored inside.
  std::ofstream(store.url("/nopath")) << R"({"versions":{},"generation":4})";
  EXPECT_EQ(store.diff("/nopath", {}).second.generation, 4u) << "decodes for a comparison";
  store.forget("/");
  EXPECT_TRUE(std::filesystem::exists(store.url("/nopath"))) << "but forget cannot find it";
  // The number is the largest 64-bit value. One more would wrap to 0, and the expected result is
  // 1, the same as for a directory listed for the first time.
  std::ofstream(store.url("/max")) << R"({"versions":{},"generation":18446744073709551615,"path":"/max"})";
  EXPECT_EQ(store.diff("/max", {entry("n", false, 1, "e")}).second.generation, 1u)
      << "wraps, so the anchor moves";

  EXPECT_EQ(store.sweepGeneration(), 0u);
  // An unreadable counter reads as 0 like a missing one, and the next bump replaces it with 1, so
  // damage does not stop the count.
  std::ofstream(store.folder() / "anchor.json") << "not a number";
  EXPECT_EQ(store.sweepGeneration(), 0u);
  store.bumpSweepGeneration();
  EXPECT_EQ(store.sweepGeneration(), 1u);
  store.bumpSweepGeneration();
  EXPECT_EQ(store.sweepGeneration(), 2u);
}

}  // namespace
}  // namespace quarro::files
