// Content types by file-name extension from shared-mime-info's glob lists.
#include <gtest/gtest.h>

#include <fstream>

#include "quarro/platform/fileprovider/ContentType.hpp"
#include "quarro/testing/TempDir.hpp"

namespace quarro::platform::fileprovider {
namespace {

TEST(ContentType, ExtensionsOfNames) {
  // The last dot decides, so "a.tar.gz" gives "gz". A dot at the very start or end gives no
  // extension.
  const std::pair<const char*, const char*> cases[] = {
      {"report.pdf", "pdf"}, {"a.tar.gz", "gz"}, {"Makefile", ""}, {".bashrc", ""}, {"trailing.", ""}};
  for (const auto& [name, ext] : cases) EXPECT_EQ(contentType::pathExtension(name), ext) << name;
}

TEST(ContentType, TheHeaviestGlobOfTheExtensionWins) {
  quarro::testing::TempDir dir("mime");
  std::filesystem::create_directories(dir.path() / "mime");
  const auto globs = dir.path() / "mime" / "globs2";
  // Each line holds weight, type and glob. The two *.dat lines differ in weight, so 80 must beat
  // 50; the cs flag makes *.C match by case, which keeps main.C apart from main.c.
  std::ofstream(globs) << "# comment\n"
                          "50:text/plain:*.txt\n"
                          "50:application/x-low:*.dat\n"
                          "80:application/x-high:*.dat\n"
                          "50:text/x-makefile:Makefile\n"
                          "50:text/x-c:*.C:cs\n"
                          "50:text/x-csrc:*.c\n";
  // The folder passed is the parent of "mime", as with an XDG data folder.
  contentType::setDataFolders({dir.path()});
  // Makefile has its own glob in the list, yet must get the default type, because the lookup goes
  // by extension alone.
  const std::pair<const char*, const char*> cases[] = {
      {"notes.txt", "text/plain"},
      {"NOTES.TXT", "text/plain"},
      {"x.dat", "application/x-high"},
      {"Makefile", "application/octet-stream"},
      {"main.C", "text/x-c"},
      {"main.c", "text/x-csrc"},
      {"archive.unknownext", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(contentType::forFileName(name), type) << name;
  // The override is shared by the whole process, so it is taken back here; the last check then
  // needs a system database that knows PDF.
  contentType::setDataFolders({});
  EXPECT_EQ(contentType::forFileName("report.pdf"), "application/pdf") << "the system's lists";
}

}  // namespace
}  // namespace quarro::platform::fileprovider
