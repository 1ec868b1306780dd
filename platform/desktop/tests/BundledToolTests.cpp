// The tool beside the executable: found only as an executable regular file in exactly that folder.
#include "quarro/platform/desktop/BundledTool.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "quarro/testing/TempDir.hpp"

namespace quarro::platform::desktop {
namespace {

// Checks which folder entries count as the bundled tool, and that the default lookup is tied to
// the running executable. The first test moves one path through the states missing, folder, plain
// file and executable file, so its steps depend on their order. The second changes PATH for a
// single call and puts it back before it checks the result.
TEST(BundledTool, FoundOnlyAsAnExecutableFileInTheGivenFolder) {
  quarro::testing::TempDir folder("quarro-tool");
  const auto tool = folder.path() / "quarro";
  EXPECT_EQ(bundledTool(folder.path()), std::nullopt);

  // Folders normally carry execute bits too, so a check of the permissions alone would accept this
  // one.
  std::filesystem::create_directory(tool);
  EXPECT_EQ(bundledTool(folder.path()), std::nullopt) << "a folder is not the tool";
  std::filesystem::remove(tool);

  std::ofstream(tool) << "#!/bin/sh\n";
  ::chmod(tool.c_str(), 0644);
  EXPECT_EQ(bundledTool(folder.path()), std::nullopt) << "not executable";
  ::chmod(tool.c_str(), 0755);
  EXPECT_EQ(bundledTool(folder.path()), tool);
  EXPECT_EQ(bundledTool(std::nullopt), std::nullopt);
}

TEST(BundledTool, TheDefaultFolderIsTheRunningExecutablesAndTheEnvironmentCannotMoveIt) {
  auto folder = executableFolder();
  ASSERT_TRUE(folder);
  // Both sides are canonicalised so that a symbolic link in the build path does not make equal
  // folders differ.
  EXPECT_EQ(std::filesystem::weakly_canonical(*folder),
            std::filesystem::weakly_canonical(std::filesystem::path(QUARRO_BINARY_DIR) / "bin"));

  quarro::testing::TempDir elsewhere("quarro-tool");
  std::ofstream(elsewhere.path() / "quarro") << "#!/bin/sh\n";
  ::chmod((elsewhere.path() / "quarro").c_str(), 0755);
  std::string path = ::getenv("PATH") ? ::getenv("PATH") : "";
  ::setenv("PATH", elsewhere.path().c_str(), 1);
  auto found = bundledTool();
  ::setenv("PATH", path.c_str(), 1);
  // Finding nothing is accepted, but a tool found must not be the one placed in PATH above.
  if (found) {
    EXPECT_EQ(found->parent_path(), *folder);  // the build's own tool, when it was built
  }
}

}  // namespace
}  // namespace quarro::platform::desktop
