// The one symbol the file-provider host looks up in Quarro_Files.
#include "FilesExtension.hpp"
#include "quarro/platform/fileprovider/ModuleAbi.hpp"

namespace {

// Has internal linkage, so callers outside reach it only through the pointer in `descriptor`.
std::shared_ptr<quarro::platform::fileprovider::ReplicatedExtension> create(
    const quarro::platform::fileprovider::Domain& domain,
    const quarro::platform::fileprovider::ExtensionContext& context) {
  return quarro::files::FilesExtension::make(domain, context.home, context.managerLookup);
}

// Static storage keeps the address handed out below valid for as long as the module stays loaded.
const quarro::platform::fileprovider::ModuleDescriptor descriptor{
    quarro::platform::fileprovider::kModuleAbiVersion, "Quarro_Files", &create};

}  // namespace

// C linkage keeps the name unmangled for lookup by string, and default visibility exports it even
// under hidden-visibility builds; the definition below inherits both.
extern "C" __attribute__((visibility("default"))) const quarro::platform::fileprovider::ModuleDescriptor*
quarro_files_module();

const quarro::platform::fileprovider::ModuleDescriptor* quarro_files_module() {
  return &descriptor;
}
