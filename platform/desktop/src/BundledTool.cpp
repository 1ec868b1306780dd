// The tool is looked up anew on every call, so replacing it while the app runs takes effect at once.
#include "quarro/platform/desktop/BundledTool.hpp"

#include <unistd.h>

#include <system_error>

namespace quarro::platform::desktop {

std::optional<std::filesystem::path> executableFolder() {
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || executable.empty()) return std::nullopt;
  return executable.parent_path();
}

std::optional<std::filesystem::path> bundledTool(std::optional<std::filesystem::path> folder) {
  if (!folder) return std::nullopt;
  auto tool = *folder / "quarro";
  std::error_code error;
  if (!std::filesystem::is_regular_file(tool, error) || ::access(tool.c_str(), X_OK) != 0)
    return std::nullopt;
  return tool;
}

}  // namespace quarro::platform::desktop
