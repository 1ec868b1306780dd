// The media clips of scripts/make-test-clips, made once per build folder and shared by every test process
// (CTest runs each test in a process of its own, many at once): the first process to need them makes them
// under a file lock, the others wait for it and reuse them until the script changes.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace quarro::testing {

class TestClips {
 public:
  // The folder holding the clips; a clip whose encoder is missing is simply absent from it.
  static const std::filesystem::path& folder() {
    static const TestClips clips;
    return clips.path_;
  }
  // The clip's path, or an empty path when it was not made.
  static std::filesystem::path find(const std::string& name) {
    auto path = folder() / name;
    return std::filesystem::exists(path) ? path : std::filesystem::path();
  }

 private:
  TestClips() : path_(std::filesystem::path(QUARRO_BINARY_DIR) / "test-clips") {
    const std::filesystem::path script = QUARRO_SOURCE_DIR "/scripts/make-test-clips";
    std::error_code ec;
    std::filesystem::create_directories(path_, ec);
    const int lock = ::open((path_.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock >= 0) ::flock(lock, LOCK_EX);
    // clips.txt is written last: its presence, newer than the script, means a whole set.
    const auto done = path_ / "clips.txt";
    const bool fresh = std::filesystem::exists(done, ec) && std::filesystem::last_write_time(done, ec) >=
                                                                std::filesystem::last_write_time(script, ec);
    if (!fresh) {
      std::filesystem::remove(done, ec);
      const std::string command = "'" + script.string() + "' '" + path_.string() + "' >/dev/null 2>&1";
      [[maybe_unused]] const int status = std::system(command.c_str());
    }
    if (lock >= 0) ::close(lock);
  }

  std::filesystem::path path_;
};

}  // namespace quarro::testing
