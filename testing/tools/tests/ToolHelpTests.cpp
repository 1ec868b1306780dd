// Each program in bin/ answers --help with its usage and exit status 0, without a display, and leaves the
// folder it was started in as it was (no fake started, no folder named after the option).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quarro/testing/TempDir.hpp"

namespace {

std::vector<std::string> tools() {
  std::vector<std::string> out;
  std::string all = QUARRO_HELP_TOOLS;
  for (std::size_t start = 0; start <= all.size();) {
    auto end = std::min(all.find('|', start), all.size());
    if (end > start) out.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string lower(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

struct Run {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `tool --help` in `folder` with standard input closed and no display in its environment.
Run help(const std::string& tool, const std::filesystem::path& folder, const std::filesystem::path& logs) {
  const auto outPath = logs / "out", errPath = logs / "err";
  pid_t pid = ::fork();
  if (pid == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::chdir(folder.c_str()) != 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) ::unsetenv(name);
    ::execl(tool.c_str(), tool.c_str(), "--help", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  Run run;
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.out = readFile(outPath);
  run.err = readFile(errPath);
  return run;
}

TEST(ToolHelp, EveryToolAnswersHelpWithItsUsage) {
  auto all = tools();
  ASSERT_GE(all.size(), 10u);
  quarro::testing::TempDir logs("quarro-help-logs");
  for (const auto& tool : all) {
    const auto name = std::filesystem::path(tool).filename().string();
    quarro::testing::TempDir folder("quarro-help");
    auto run = help(tool, folder.path(), logs.path());
    EXPECT_EQ(run.status, 0) << name << ": " << run.err;
    // The usage, on standard output (the command-line tool's own rules put it on standard error).
    auto usage = lower(run.out + run.err);
    EXPECT_TRUE(usage.find("usage") != std::string::npos ||
                usage.find("--benchmark_filter") != std::string::npos)
        << name << " printed:\n"
        << run.out << run.err;
    EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << name << " left files where it was started";
  }
}

}  // namespace
