// What to start: the program, its arguments, environment, working directory and standard streams.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quarro::platform::process {

// How a standard stream of the child is connected: a pipe to this process, /dev/null, this process's own
// stream of the same number, or this process's standard error (so that a child's chatter stays off a
// standard output that carries data).
enum class Stdio { pipe, null, inherit, parentError };

struct LaunchOptions {
  // A path, or a bare name looked up in this process's PATH. Never passed through a shell.
  std::string program;
  std::vector<std::string> arguments;  // after argv[0], which is `program`

  // The child's environment: this process's (or none), minus `removeEnvironment`, plus `setEnvironment`
  // (which overrides inherited values of the same name).
  bool inheritEnvironment = true;
  std::map<std::string, std::string> setEnvironment;
  std::vector<std::string> removeEnvironment;

  std::optional<std::filesystem::path> workingDirectory;  // this process's when unset

  Stdio standardInput = Stdio::pipe;
  Stdio standardOutput = Stdio::pipe;
  Stdio standardError = Stdio::pipe;
};

}  // namespace quarro::platform::process
