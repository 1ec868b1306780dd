// The content cache keeps the newest contents within its budget.
#include <gtest/gtest.h>

#include <fstream>

#include "ContentCache.hpp"
#include "quarro/testing/TempDir.hpp"

namespace quarro::platform::fileprovider {
namespace {

void writeFile(const std::filesystem::path& p, std::size_t bytes) {
  std::ofstream(p) << std::string(bytes, 'x');
}

TEST(ContentCache, DropsTheLeastRecentlyUsedBeyondItsBudget) {
  quarro::testing::TempDir dir("cache");
  ContentCache cache(dir.path() / "c", 250);
  const ItemVersion v{{'1'}, {'1'}};
  for (const char* name : {"a", "b", "c"}) {
    writeFile(cache.temporaryFolder() / name, 100);
    ASSERT_TRUE(cache.insert(ItemIdentifier{name}, v, cache.temporaryFolder() / name));
    if (std::string(name) == "b") {
      ASSERT_TRUE(cache.find(ItemIdentifier{"a"}, v));  // a used after b
    }
  }
  EXPECT_TRUE(cache.contains(ItemIdentifier{"a"}));
  EXPECT_FALSE(cache.contains(ItemIdentifier{"b"}));
  EXPECT_TRUE(cache.contains(ItemIdentifier{"c"}));
  EXPECT_EQ(cache.bytes(), 200u);
  EXPECT_FALSE(cache.find(ItemIdentifier{"a"}, ItemVersion{{'2'}, {'2'}})) << "another version is not served";
}

TEST(ContentCache, MakesRoomForWhatIsOnItsWayAndEmptiesOnDemand) {
  quarro::testing::TempDir dir("cache");
  ContentCache cache(dir.path() / "c", 250);
  const ItemVersion v{{'1'}, {'1'}};
  for (const char* name : {"a", "b"}) {
    writeFile(cache.temporaryFolder() / name, 100);
    ASSERT_TRUE(cache.insert(ItemIdentifier{name}, v, cache.temporaryFolder() / name));
  }
  cache.makeRoom(100);
  EXPECT_FALSE(cache.contains(ItemIdentifier{"a"})) << "the oldest goes to fit 100 more bytes";
  EXPECT_TRUE(cache.contains(ItemIdentifier{"b"}));
  cache.makeRoom(1000);
  EXPECT_EQ(cache.bytes(), 0u) << "more than the budget empties it";

  writeFile(cache.temporaryFolder() / "c", 100);
  const auto kept = cache.insert(ItemIdentifier{"c"}, v, cache.temporaryFolder() / "c");
  ASSERT_TRUE(kept);
  EXPECT_EQ(cache.evictAll(), 100u);
  EXPECT_FALSE(std::filesystem::exists(*kept));
  EXPECT_FALSE(cache.contains(ItemIdentifier{"c"}));
}

// Copies dropped to keep the budget or for a newer version leave the disk off the caller's path, yet all of
// them are gone once the disk is asked to be emptied, and none outlives the cache.
TEST(ContentCache, DroppedCopiesLeaveTheDisk) {
  quarro::testing::TempDir dir("cache");
  const ItemVersion v{{'1'}, {'1'}};
  auto filesLeft = [&] {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path() / "c" / "content"))
      n += e.is_regular_file();
    return n;
  };
  {
    ContentCache cache(dir.path() / "c", 250);
    auto add = [&](const char* name, const ItemVersion& version) {
      writeFile(cache.temporaryFolder() / name, 100);
      ASSERT_TRUE(cache.insert(ItemIdentifier{name}, version, cache.temporaryFolder() / name));
    };
    add("a", v);
    add("b", v);
    add("c", v);                          // a goes over the budget
    add("b", ItemVersion{{'2'}, {'2'}});  // a newer b replaces the older
    cache.invalidate(ItemIdentifier{"c"});
    EXPECT_EQ(cache.bytes(), 100u);
    EXPECT_EQ(cache.evictAll(), 100u);
    EXPECT_EQ(filesLeft(), 0u) << "every dropped copy's space is free once evictAll returns";

    add("d", v);
    add("e", v);
    add("f", v);  // d goes
  }
  EXPECT_EQ(filesLeft(), 2u) << "what was dropped is removed before the cache is gone";
}

}  // namespace
}  // namespace quarro::platform::fileprovider
