// xclip on the desktop's clipboard selection, run without blocking the caller: the selection's owner may be
// this very process, which must go on handling its window system's events while xclip waits for it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace quarro::app::streamtest {

class Xclip {
 public:
  // The xclip program on the PATH.
  static std::optional<std::string> program() {
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin";
    std::size_t start = 0;
    while (start <= path.size()) {
      const auto end = path.find(':', start);
      const auto candidate =
          path.substr(start, end == std::string::npos ? std::string::npos : end - start) + "/xclip";
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return std::nullopt;
  }

  // Starts xclip with `args` after "-selection clipboard", `input` on its standard input.
  Xclip(const std::string& program, std::vector<std::string> args, const std::string& input) {
    int in[2], out[2];
    if (::pipe(in) != 0) return;
    if (::pipe(out) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // A keeper of the selection still running when the X server goes would say so.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    args.insert(args.begin(), {"xclip", "-selection", "clipboard"});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
      pid_ = -1;
      ::close(in[1]);
      ::close(out[0]);
      return;
    }
    (void)!::write(in[1], input.data(), input.size());
    ::close(in[1]);
    out_ = out[0];
    ::fcntl(out_, F_SETFL, O_NONBLOCK);
  }
  Xclip(const Xclip&) = delete;
  Xclip& operator=(const Xclip&) = delete;
  ~Xclip() {
    if (out_ >= 0) ::close(out_);
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }

  // False while xclip runs. Once it ended: what it printed, or nothing when it failed.
  bool poll() {
    if (ended_) return true;
    drain();
    if (pid_ <= 0) {
      printed_.reset();
      return ended_ = true;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    drain();
    ended_ = true;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) printed_.reset();
    return true;
  }
  const std::optional<std::string>& printed() const { return printed_; }

 private:
  void drain() {
    if (out_ < 0) return;
    char buffer[256];
    for (ssize_t n; (n = ::read(out_, buffer, sizeof buffer)) > 0;) printed_->append(buffer, std::size_t(n));
  }

  pid_t pid_ = -1;
  int out_ = -1;
  bool ended_ = false;
  std::optional<std::string> printed_ = std::string();
};

}  // namespace quarro::app::streamtest
