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

}  // namespace
}  // namespace quarro::platform::fileprovider
