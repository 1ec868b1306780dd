// Parents, children and identifiers of share paths.
#include <gtest/gtest.h>

#include "FilesPath.hpp"

namespace quarro::files {
namespace {

TEST(FilesPath, ParentOfEachShape) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a", "/"}, {"/a/b", "/a"}, {"/a/b/", "/a"}, {"/", "/"}, {"a", "/"}, {"a/b", "a"}};
  for (const auto& [path, parent] : cases) EXPECT_EQ(FilesPath::parent(path), parent) << path;
}

}  // namespace
}  // namespace quarro::files
