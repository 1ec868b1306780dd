// Web addresses for the browser: only http and https pass, each as one argument of xdg-open.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "quarro/platform/ui/UrlOpener.hpp"

namespace quarro::platform::ui {
namespace {

TEST(UrlOpener, OnlyWebAddressesPass) {
  struct Case {
    const char* url;
    bool web;
  };
  for (auto c : {Case{"https://example.invalid/checkout?x=1", true}, Case{"HTTP://example.invalid", true},
                 Case{"file:///etc/passwd", false}, Case{"javascript:alert(1)", false}, Case{"--help", false},
                 Case{"app.quarro://auth", false}, Case{"https://", false}, Case{"", false}}) {
    EXPECT_EQ(isWebAddress(c.url), c.web) << c.url;
  }
  EXPECT_EQ(openInBrowser("-h").error(), OpenUrlError::notWebAddress);
}

// A script named xdg-open, placed first on PATH, writes each argument it gets on a line of its
// own, so the number of lines in the log is the number of arguments.
TEST(UrlOpener, PassesAddressAsOneArgument) {
  auto dir = std::filesystem::temp_directory_path() / ("quarro-xdg-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto log = dir / "args";
  {
    // The inner block closes the script before it is run: that flushes the text, and Linux refuses
    // to execute a file that is still open for writing.
    std::ofstream script(dir / "xdg-open");
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << log.string() << "'; done\n";
  }
  std::filesystem::permissions(dir / "xdg-open", std::filesystem::perms::owner_all);
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (dir.string() + ":" + oldPath).c_str(), 1);
  // The address holds characters a shell would act on, such as ";", "$(", "'" and "&". If it went
  // through a shell, it would be split or changed before reaching the log.
  std::string url = "https://example.invalid/a;$(touch%20x)?q='1'&r=2";
  ASSERT_TRUE(openInBrowser(url));
  // The script is a separate process, so the test polls for its log for up to 200 times 10 ms,
  // about two seconds. The short sleep afterwards leaves time for the lines to be written.
  for (int i = 0; i < 200 && !std::filesystem::exists(log); ++i) usleep(10000);
  usleep(20000);
  setenv("PATH", oldPath.c_str(), 1);
  std::ifstream in(log);
  std::string line, all;
  int lines = 0;
  while (std::getline(in, line)) {
    // Only the last line is kept, which equals the whole log as long as the count below is 1.
    all = line;
    ++lines;
  }
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(all, url);
  std::filesystem::remove_all(dir);
}

// A folder reaches the file manager as one absolute argument, so a name like "-x" is never read as an option.
TEST(UrlOpener, ShowsFolderAsOneAbsoluteArgument) {
  auto dir = std::filesystem::temp_directory_path() / ("quarro-folder-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "-x");
  auto log = dir / "args";
  {
    std::ofstream script(dir / "xdg-open");
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << log.string() << "'; done\n";
  }
  std::filesystem::permissions(dir / "xdg-open", std::filesystem::perms::owner_all);
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (dir.string() + ":" + oldPath).c_str(), 1);
  auto oldCwd = std::filesystem::current_path();
  // The working directory moves so that the relative name "-x" can be found. It belongs to the
  // whole process, so it is put back before the folder is removed.
  std::filesystem::current_path(dir);
  // A missing path and a plain file are both refused as notFolder. Neither may reach the script,
  // or the log would hold more than the one line expected at the end.
  EXPECT_EQ(openFolder("args-missing").error(), OpenUrlError::notFolder);
  EXPECT_EQ(openFolder(dir / "xdg-open").error(), OpenUrlError::notFolder);
  ASSERT_TRUE(openFolder("-x"));
  std::filesystem::current_path(oldCwd);
  for (int i = 0; i < 200 && !std::filesystem::exists(log); ++i) usleep(10000);
  usleep(20000);
  setenv("PATH", oldPath.c_str(), 1);
  std::ifstream in(log);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  // The temporary directory may itself be reached through a symbolic link, so the expected path is
  // built from its canonical form.
  EXPECT_EQ(lines, (std::vector<std::string>{(std::filesystem::canonical(dir) / "-x").string()}));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quarro::platform::ui
