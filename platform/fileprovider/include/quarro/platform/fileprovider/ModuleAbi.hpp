// The contract between the file-provider host and an extension module: the one symbol the host looks up,
// the ABI version both sides were built with, and what the module hands back.
#pragma once

#include <cstdint>
#include <memory>

#include "quarro/platform/fileprovider/Domain.hpp"
#include "quarro/platform/fileprovider/Manager.hpp"
#include "quarro/platform/fileprovider/ReplicatedExtension.hpp"

namespace quarro::platform::fileprovider {

// Raised whenever a type that crosses the module boundary changes shape.
inline constexpr std::uint32_t kModuleAbiVersion = 2;
inline constexpr const char* kModuleEntrySymbol = "quarro_files_module";

// Where the extension keeps its container (configuration files, state) and how it reaches the service.
struct ExtensionContext {
  std::filesystem::path home;
  ManagerLookup managerLookup;
};

struct ModuleDescriptor {
  std::uint32_t abiVersion;
  const char* name;
  std::shared_ptr<ReplicatedExtension> (*create)(const Domain& domain, const ExtensionContext& context);
};

using ModuleEntry = const ModuleDescriptor* (*)();

}  // namespace quarro::platform::fileprovider
