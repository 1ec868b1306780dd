// The one lookup of the command-line tool `quarro` that ships beside the app's executable.
#pragma once

#include <filesystem>
#include <optional>

namespace quarro::platform::desktop {

// The folder of the running executable (/proc/self/exe), or nothing when it cannot be read.
std::optional<std::filesystem::path> executableFolder();

// "<folder>/quarro" when that is a regular file this process may execute; otherwise nothing. The folder is
// the executable's unless a test passes its own; nothing in the environment can move it elsewhere.
std::optional<std::filesystem::path> bundledTool(
    std::optional<std::filesystem::path> folder = executableFolder());

}  // namespace quarro::platform::desktop
