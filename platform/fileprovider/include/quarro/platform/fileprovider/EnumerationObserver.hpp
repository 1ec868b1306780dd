// What an enumerator reports items to: one or more batches, then where the next page starts or an error.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "quarro/platform/fileprovider/FileProviderError.hpp"
#include "quarro/platform/fileprovider/Item.hpp"
#include "quarro/platform/fileprovider/SyncAnchor.hpp"

namespace quarro::platform::fileprovider {

using ItemList = std::vector<std::shared_ptr<const Item>>;

class EnumerationObserver {
 public:
  virtual ~EnumerationObserver() = default;
  virtual void didEnumerate(const ItemList& items) = 0;
  // No page: the enumeration is complete.
  virtual void finishEnumerating(std::optional<Page> nextPage) = 0;
  virtual void finishEnumeratingWithError(const FileProviderError& error) = 0;
  virtual int suggestedPageSize() const { return 200; }
};

}  // namespace quarro::platform::fileprovider
