// Odd things where the tool keeps its files: each is refused with a sentence that says what is wrong, or
// passed over where the tool's rules say so, and never waited on or read without end.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/ToolHarness.hpp"

namespace quarro::cli {
namespace {

namespace fs = std::filesystem;
using namespace testing::names;

struct OddFile {
  const char* name;
  std::function<void(const std::string& path)> make;
  // What the tool says of it, given the file's path and its read bound.
  std::function<std::string(const std::string& path, const std::string& bound)> said;
};

std::vector<OddFile> oddFiles() {
  std::vector<OddFile> odd = {
      {"named pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       [](const std::string& p, const std::string&) {
         return "read " + p + ": it is a named pipe, not a regular file";
       }},
      {"link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); },
       [](const std::string& p, const std::string&) {
         return "read " + p + ": it is a device, not a regular file";
       }},
      {"directory", [](const std::string& p) { fs::create_directory(p); },
       [](const std::string& p, const std::string&) {
         return "read " + p + ": it is a directory, not a regular file";
       }},
      {"too large",
       [](const std::string& p) {
         std::ofstream(p) << "x";
         fs::resize_file(p, 32u << 20);  // sparse: nothing of it needs writing
       },
       [](const std::string& p, const std::string& bound) {
         return "read " + p + ": it is larger than " + bound + ", more than such a file ever holds";
       }},
      {"link loop", [](const std::string& p) { fs::create_symlink(p, p); },
       [](const std::string& p, const std::string&) {
         return "open " + p + ": Too many levels of symbolic links";
       }},
  };
  if (::geteuid() != 0) {  // root reads whatever the mode says
    odd.push_back(
        {"unreadable",
         [](const std::string& p) {
           std::ofstream(p) << "{}";
           ::chmod(p.c_str(), 0);
         },
         [](const std::string& p, const std::string&) { return "open " + p + ": Permission denied"; }});
  }
  return odd;
}

json workspaceIn(const std::string& id, const std::string& org) {
  return {{"id", id},
          {"name", id},
          {"status", "running"},
          {"size_id", "16x32"},
          {"region", "us-east-1"},
          {"org", {{"id", org}, {"name", org}}}};
}

const ToolOptions bounded{.timeout = std::chrono::seconds(10)};  // a wait on the file fails the row

TEST(OwnFiles, TheCommandSaysWhatIsWrongWithItsFile) {
  struct Case {
    std::string file;  // under the home
    std::string bound;
    std::vector<std::string> command;
  };
  const std::vector<Case> cases = {
      {".quarro/cli/credentials.json", "64 KiB", {"list"}},
      {".ssh/config", "4 MiB", {"ssh", "config"}},
  };
  for (const auto& c : cases) {
    for (const auto& odd : oddFiles()) {
      SCOPED_TRACE(c.file + ", " + odd.name);
      ToolEnv env;
      if (c.file != ".quarro/cli/credentials.json") env.signIn();
      env.workspaces({});
      const std::string path = env.home() + "/" + c.file;
      fs::create_directories(fs::path(path).parent_path());
      odd.make(path);
      auto r = env.run(c.command, bounded);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "quarro: " + odd.said(path, c.bound) + "\n");
    }
  }
}

TEST(OwnFiles, PreferencesAndTheInstallIdAreOnlyPassedOver) {
  for (const auto& odd : oddFiles()) {
    SCOPED_TRACE(odd.name);
    ToolEnv env;
    env.signIn();
    env.workspaces({workspaceIn("w1", "A"), workspaceIn("w2", "B")});
    // An unusable saved organization is no organization: the workspace is not narrowed to A's one. An
    // unusable install id is replaced, and the command's report still goes out.
    odd.make(env.home() + "/.quarro/cli/org.json");
    odd.make(env.home() + "/.quarro/analytics-id");
    auto r = env.run({"pause"}, bounded);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quarro: several workspaces — name the one you mean\n");
    EXPECT_EQ(env.requests("POST", "/v1/events").size(), 1u);
  }
}

}  // namespace
}  // namespace quarro::cli
