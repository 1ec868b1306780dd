// What the service offers an extension about one of its domains: a folder for temporary files, the
// enumerator of the items kept on disk, and signalling a container's enumerator.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>

#include "quarro/platform/fileprovider/Domain.hpp"
#include "quarro/platform/fileprovider/Enumerator.hpp"
#include "quarro/platform/fileprovider/FileProviderError.hpp"

namespace quarro::platform::fileprovider {

class Manager {
 public:
  virtual ~Manager() = default;
  // A folder on the same volume as the domain's content, for files the extension hands over.
  virtual std::expected<std::filesystem::path, FileProviderError> temporaryDirectory() = 0;
  virtual std::shared_ptr<Enumerator> enumeratorForMaterializedItems() = 0;
  virtual void signalEnumerator(const ItemIdentifier& container) = 0;
};

// How an extension finds the manager of a domain; may give none, as the service's lookup may.
using ManagerLookup = std::function<std::shared_ptr<Manager>(const Domain&)>;

}  // namespace quarro::platform::fileprovider
