// What an enumerator reports changes to: updated items, deleted identifiers, then the anchor reached.
#pragma once

#include <vector>

#include "quarro/platform/fileprovider/EnumerationObserver.hpp"

namespace quarro::platform::fileprovider {

class ChangeObserver {
 public:
  virtual ~ChangeObserver() = default;
  virtual void didUpdate(const ItemList& items) = 0;
  virtual void didDeleteItems(const std::vector<ItemIdentifier>& identifiers) = 0;
  virtual void finishEnumeratingChanges(const SyncAnchor& anchor, bool moreComing) = 0;
  virtual void finishEnumeratingWithError(const FileProviderError& error) = 0;
  virtual int suggestedBatchSize() const { return 200; }
};

}  // namespace quarro::platform::fileprovider
