// Lists a container's items and the changes since an anchor. Every call may answer later, on any thread,
// through the observer or completion it was given.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "quarro/platform/fileprovider/ChangeObserver.hpp"
#include "quarro/platform/fileprovider/EnumerationObserver.hpp"

namespace quarro::platform::fileprovider {

class Enumerator {
 public:
  virtual ~Enumerator() = default;
  virtual void enumerateItems(std::shared_ptr<EnumerationObserver> observer, const Page& page) = 0;
  // Optional, as the service's protocol has it: supportsChanges() says whether it is implemented.
  virtual void enumerateChanges(std::shared_ptr<ChangeObserver> observer, const SyncAnchor& anchor) = 0;
  virtual void currentSyncAnchor(std::function<void(std::optional<SyncAnchor>)> completion) = 0;
  virtual void invalidate() {}
  virtual bool supportsChanges() const { return true; }
  virtual bool supportsCurrentSyncAnchor() const { return true; }
};

}  // namespace quarro::platform::fileprovider
