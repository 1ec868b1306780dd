// Content types of file names: the system's database for common cases, and small databases of the test's
// own for the matching rules.
#include "quarro/platform/desktop/MimeDatabase.hpp"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "quarro/testing/TempDir.hpp"

namespace quarro::platform::desktop {
namespace {

// Writes small globs2 files into temporary data folders, loads them, and checks which content type
// a file name gets. dataFolder() builds the layout that MimeDatabase::load expects, with the rules
// in mime/globs2 below the folder. Other tests look at the installed database, which may be
// absent, and at how the data folders are derived from environment variables.
class MimeDatabaseTest : public ::testing::Test {
 protected:
  std::filesystem::path dataFolder(const std::string& name, const std::string& globs2) {
    auto folder = temp.path() / name;
    std::filesystem::create_directories(folder / "mime");
    std::ofstream(folder / "mime" / "globs2") << globs2;
    return folder;
  }
  quarro::testing::TempDir temp{"quarro-mime"};
};

TEST_F(MimeDatabaseTest, SystemDatabaseKnowsCommonFiles) {
  const MimeDatabase& system = MimeDatabase::system();
  if (system.empty()) GTEST_SKIP() << "shared-mime-info is not installed";
  struct Case {
    std::string name;
    std::string type;
  };
  // The names cover a suffix in other letter case, a full path, two matching suffixes (.tar.gz and
  // .gz), and .c against .C, where case decides. Names that match nothing, the empty one included,
  // get application/octet-stream.
  for (const auto& c : std::vector<Case>{{"face.png", "image/png"},
                                         {"FACE.JPG", "image/jpeg"},
                                         {"/home/ann/photo.jpeg", "image/jpeg"},
                                         {"report.pdf", "application/pdf"},
                                         {"backup.tar.gz", "application/x-compressed-tar"},
                                         {"notes.txt", "text/plain"},
                                         {"main.c", "text/x-csrc"},
                                         {"main.C", "text/x-c++src"},
                                         {"no-extension", "application/octet-stream"},
                                         {"", "application/octet-stream"}}) {
    EXPECT_EQ(system.contentType(c.name), c.type) << c.name;
  }
  // With the second argument true the name is taken as that of a folder, and the result is
  // inode/directory.
  EXPECT_EQ(system.contentType("Pictures", true), "inode/directory");
  EXPECT_EQ(system.contentType("archive.zip", false), "application/zip");
}

TEST_F(MimeDatabaseTest, LiteralNamesThenExactCaseThenWeightThenLongestPatternDecide) {
  // The rules overlap on purpose, so that each name below is settled by a particular tie-break.
  // The last three lines are malformed: one has no fields, one has a weight that is not accepted,
  // and one has an empty type; they must be skipped without losing the rules before them.
  auto database = MimeDatabase::load({dataFolder("share",
                                                 "# comment\n"
                                                 "50:text/x-makefile:makefile\n"
                                                 "10:text/x-generic-make:make*\n"
                                                 "50:application/gzip:*.gz\n"
                                                 "50:application/x-compressed-tar:*.tar.gz\n"
                                                 "60:text/x-heavy:*.dat\n"
                                                 "40:text/x-light:*.dat\n"
                                                 "50:text/x-upper:*.Q:cs\n"
                                                 "50:text/x-any:*.w\n"
                                                 "50:text/x-cxx:*.C\n"
                                                 "50:text/x-c:*.c\n"
                                                 "not a line\n"
                                                 "500:text/x-bad-weight:*.bad\n"
                                                 "50::*.notype\n")});
  struct Case {
    std::string name;
    std::string type;
  };
  // x.tar.gz matches *.gz and *.tar.gz at equal weight, so the longer pattern wins; x.dat goes to
  // weight 60 over 40. The cs flag makes *.Q match x.Q but not x.q, while *.w without it also
  // matches X.W. For m.C both *.C and *.c would fit if case were ignored, and the exact one is
  // chosen.
  for (const auto& c : std::vector<Case>{{"Makefile", "text/x-makefile"},
                                         {"makefile.am", "text/x-generic-make"},
                                         {"x.tar.gz", "application/x-compressed-tar"},
                                         {"x.gz", "application/gzip"},
                                         {"x.dat", "text/x-heavy"},
                                         {"x.Q", "text/x-upper"},
                                         {"x.q", "application/octet-stream"},
                                         {"X.W", "text/x-any"},
                                         {"m.c", "text/x-c"},
                                         {"m.C", "text/x-cxx"},
                                         {"x.bad", "application/octet-stream"},
                                         {"x.notype", "application/octet-stream"}}) {
    EXPECT_EQ(database.contentType(c.name), c.type) << c.name;
  }
  // patterns() is the lookup in the other direction, from type to patterns; a type without rules
  // gives an empty list.
  EXPECT_EQ(database.patterns("application/x-compressed-tar"), std::vector<std::string>{"*.tar.gz"});
  EXPECT_TRUE(database.patterns("image/png").empty());
}

TEST_F(MimeDatabaseTest, AMoreImportantFolderCanReplaceATypesPatterns) {
  // __NOGLOBS__ drops the patterns that less important folders give for this type, but not those
  // in its own file: *.mine stays and *.old from the system folder goes.
  auto home = dataFolder("home", "50:text/x-mine:__NOGLOBS__\n50:text/x-mine:*.mine\n");
  auto system = dataFolder("system", "50:text/x-mine:*.old\n50:text/x-other:*.other\n");
  // Folders are listed from most to least important, and one that does not exist is passed over.
  auto database = MimeDatabase::load({home, temp.path() / "missing", system});
  EXPECT_EQ(database.contentType("a.mine"), "text/x-mine");
  EXPECT_EQ(database.contentType("a.old"), "application/octet-stream");
  // Only the named type is affected; other types from the system folder keep their patterns.
  EXPECT_EQ(database.contentType("a.other"), "text/x-other");
  EXPECT_TRUE(MimeDatabase::load({temp.path() / "missing"}).empty());
}

TEST_F(MimeDatabaseTest, DataFoldersFollowTheXdgVariables) {
  // Puts one variable back when the test ends, even after a failure, because the environment is
  // shared by the whole process. A variable that was not set is removed again rather than left
  // empty.
  struct Restore {
    std::string name;
    std::optional<std::string> value;
    ~Restore() {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  };
  auto saved = [](const char* name) {
    const char* v = ::getenv(name);
    // The value is copied into a string, since the pointer from getenv may not survive the setenv
    // calls that follow.
    return Restore{name, v ? std::optional<std::string>(v) : std::nullopt};
  };
  Restore home = saved("HOME"), dataHome = saved("XDG_DATA_HOME"), dataDirs = saved("XDG_DATA_DIRS");
  ::setenv("HOME", "/home/ann", 1);
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_DATA_DIRS");
  // With both XDG variables unset, the user's folder is derived from HOME and comes first,
  // followed by the two standard system folders.
  EXPECT_EQ(MimeDatabase::xdgDataFolders(),
            (std::vector<std::filesystem::path>{"/home/ann/.local/share", "/usr/local/share", "/usr/share"}));
  ::setenv("XDG_DATA_HOME", "/data/ann", 1);
  ::setenv("XDG_DATA_DIRS", "/opt/share::relative/share:/usr/share", 1);
  // XDG_DATA_HOME replaces the folder derived from HOME. Of the four entries in XDG_DATA_DIRS the
  // empty one and the relative one are dropped, and the other two keep their order.
  EXPECT_EQ(MimeDatabase::xdgDataFolders(),
            (std::vector<std::filesystem::path>{"/data/ann", "/opt/share", "/usr/share"}));
}

}  // namespace
}  // namespace quarro::platform::desktop
