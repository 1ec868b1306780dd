// Loads the extension module from the one place the install layout puts it, lib/quarro/Quarro_Files.so
// beside the host's bin/ folder (in the build tree, the build's lib folder), and checks its ABI version.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "quarro/platform/fileprovider/ModuleAbi.hpp"

namespace quarro::platform::fileprovider {

// <folder of the executable>/../lib/quarro/Quarro_Files.so; never taken from the environment.
std::filesystem::path modulePath(const std::filesystem::path& executable);
std::filesystem::path runningExecutable();

// The module's descriptor; the module stays loaded for the life of the process.
std::expected<const ModuleDescriptor*, std::string> loadModule(const std::filesystem::path& path);

}  // namespace quarro::platform::fileprovider
