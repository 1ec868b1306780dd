// Whole-file replacement: the new content with the promised mode whatever the umask, no temporary file left
// behind, and on failure the old file untouched.
#include "quarro/platform/foundation/AtomicFile.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "quarro/testing/TempDir.hpp"

namespace quarro::platform::foundation {
namespace {

namespace fs = std::filesystem;

std::string contentOf(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

mode_t modeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(AtomicFile, ReplacesContentWithThePromisedModeWhateverTheUmask) {
  quarro::testing::TempDir dir("atomic-file");
  const auto file = dir.path() / "settings.json";
  std::ofstream(file) << "old";
  for (auto [mode, mask] : {std::pair<mode_t, mode_t>{0600, 022}, {0644, 077}, {0600, 0}}) {
    const mode_t before = ::umask(mask);
    auto written = replaceFileAtomically(file, "new " + std::to_string(mode), mode);
    ::umask(before);
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(contentOf(file), "new " + std::to_string(mode));
    EXPECT_EQ(modeOf(file), mode);
  }
  // Only the file itself is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(AtomicFile, EmptyContentIsAnEmptyFile) {
  quarro::testing::TempDir dir("atomic-file");
  const auto file = dir.path() / "empty";
  ASSERT_TRUE(replaceFileAtomically(file, ""));
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(fs::file_size(file), 0u);
}

TEST(AtomicFile, AFailureLeavesTheOldFileAndNoTemporaryFile) {
  quarro::testing::TempDir dir("atomic-file");
  // A folder where the file should be: the rename fails after everything was written.
  const auto file = dir.path() / "taken";
  fs::create_directories(file / "inside");
  auto written = replaceFileAtomically(file, "content");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().step, "replace");
  EXPECT_NE(written.error().message.find(file.string()), std::string::npos);
  EXPECT_TRUE(fs::is_directory(file / "inside"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // A folder that does not exist: nothing can be created.
  auto missing = replaceFileAtomically(dir.path() / "no" / "file", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().step, "create temporary file for");
  EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory);
}

TEST(AtomicFile, ALinkInTheFilesPlaceIsReplacedNotFollowed) {
  quarro::testing::TempDir dir("atomic-file");
  const auto target = dir.path() / "elsewhere";
  std::ofstream(target) << "keep";
  const auto file = dir.path() / "config";
  fs::create_symlink(target, file);
  ASSERT_TRUE(replaceFileAtomically(file, "mine"));
  EXPECT_FALSE(fs::is_symlink(file));
  EXPECT_EQ(contentOf(file), "mine");
  EXPECT_EQ(contentOf(target), "keep");
}

}  // namespace
}  // namespace quarro::platform::foundation
