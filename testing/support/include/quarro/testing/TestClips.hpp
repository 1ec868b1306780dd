// The media clips of scripts/make-test-clips, made once per test process into a folder removed at exit.
#pragma once

#include <stdlib.h>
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
  TestClips() {
    path_ = std::filesystem::temp_directory_path() / ("quarro-test-clips-" + std::to_string(::getpid()));
    const std::string command =
        "'" QUARRO_SOURCE_DIR "/scripts/make-test-clips' '" + path_.string() + "' >/dev/null 2>&1";
    [[maybe_unused]] const int status = std::system(command.c_str());
  }
  ~TestClips() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

  std::filesystem::path path_;
};

}  // namespace quarro::testing
