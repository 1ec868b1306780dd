// dlopen of the extension with its entry symbol and ABI check.
#include "ModuleLoader.hpp"

#include <dlfcn.h>

namespace quarro::platform::fileprovider {

namespace fs = std::filesystem;

// An unreadable link gives an empty path, not an error: modulePath then yields the relative
// lib/quarro/Quarro_Files.so, which loadModule refuses.
fs::path runningExecutable() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec);
}

// Works on the text alone, without touching the disk: /opt/q/bin/host gives
// /opt/q/lib/quarro/Quarro_Files.so.
fs::path modulePath(const fs::path& executable) {
  return (executable.parent_path().parent_path() / "lib" / "quarro" / "Quarro_Files.so").lexically_normal();
}

std::expected<const ModuleDescriptor*, std::string> loadModule(const fs::path& path) {
  // dlopen would resolve a relative path with a slash against the working directory.
  if (!path.is_absolute()) return std::unexpected("the extension's path is not absolute: " + path.string());
  // RTLD_NOW makes a missing function fail here with a reason, not at its first call while the
  // folder is being served.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return std::unexpected("cannot load the extension " + path.string() + ": " +
                           (why ? why : "unknown error"));
  }
  auto entry = reinterpret_cast<ModuleEntry>(::dlsym(handle, kModuleEntrySymbol));
  if (!entry) return std::unexpected(path.string() + " is not a file-provider extension");
  const ModuleDescriptor* descriptor = entry();
  // The order matters: create is read only once the version matches, since another ABI may lay out
  // the descriptor differently. A null descriptor is reported as ABI 0.
  if (!descriptor || descriptor->abiVersion != kModuleAbiVersion || !descriptor->create) {
    return std::unexpected(path.string() + " was built for another version of the host (ABI " +
                           std::to_string(descriptor ? descriptor->abiVersion : 0) + ", host " +
                           std::to_string(kModuleAbiVersion) + ")");
  }
  return descriptor;
}

}  // namespace quarro::platform::fileprovider
