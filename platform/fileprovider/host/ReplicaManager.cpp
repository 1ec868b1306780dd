// What the host offers the extension about its domain: the cache's temporary folder, the enumerator of the
// materialized items (listed folders and cached files) with anchors of this process, and signalling.
#include <charconv>

#include "DomainReplica.hpp"
#include "quarro/platform/fileprovider/ContentType.hpp"

namespace quarro::platform::fileprovider {

namespace {

// Holds a copy of the node's state taken at construction, so its getters need no lock and a later
// change in the replica does not show in an item already handed out.
class ReplicaItem final : public Item {
 public:
  ReplicaItem(DomainReplica::ItemState node, ItemIdentifier parent)
      : node_(std::move(node)), parent_(std::move(parent)) {}
  ItemIdentifier itemIdentifier() const override { return node_.id; }
  ItemIdentifier parentItemIdentifier() const override { return parent_; }
  std::string filename() const override { return node_.name; }
  std::optional<std::string> contentType() const override {
    // A file's type comes from its name alone; its content is not opened, so an item that is not
    // downloaded can be typed too.
    return node_.isDir ? std::string(contentType::kFolder) : contentType::forFileName(node_.name);
  }
  std::optional<std::uint64_t> documentSize() const override {
    // A folder answers with no size at all, which a caller can tell apart from an empty file's 0.
    return node_.isDir ? std::nullopt : std::optional<std::uint64_t>(node_.size);
  }
  std::optional<std::chrono::system_clock::time_point> contentModificationDate() const override {
    return node_.mtime;
  }
  ItemVersion itemVersion() const override { return node_.version; }
  std::uint32_t capabilities() const override { return 0; }

 private:
  DomainReplica::ItemState node_;
  ItemIdentifier parent_;
};

// The items carry an empty parent identifier, because the states are passed on without looking
// their parents up; a consumer cannot place them in the tree through parentItemIdentifier().
ItemList itemsOf(const std::vector<DomainReplica::ItemState>& nodes) {
  ItemList out;
  for (const auto& n : nodes) out.push_back(std::make_shared<ReplicaItem>(n, ItemIdentifier{}));
  return out;
}

// Anchors name this process's change log; one from another process has expired.
class MaterializedEnumerator final : public Enumerator {
 public:
  explicit MaterializedEnumerator(std::shared_ptr<DomainReplica> replica) : replica_(std::move(replica)) {}

  // Everything goes out in one batch, so the page asked for is ignored and finishing with nullopt
  // names no page to follow.
  void enumerateItems(std::shared_ptr<EnumerationObserver> observer, const Page&) override {
    auto view = replica_->materializedItems();
    observer->didEnumerate(itemsOf(view.items));
    observer->finishEnumerating(std::nullopt);
  }
  void enumerateChanges(std::shared_ptr<ChangeObserver> observer, const SyncAnchor& anchor) override {
    const std::string text = anchor.text();
    const std::string prefix = replica_->anchorNonce() + ":";
    std::uint64_t since = 0;
    // The prefix test has to come first: only when it holds does data() + prefix.size() lie inside
    // the text. With the nonce "n7", "n7:42" gives since = 42, while "n8:42" fails on the prefix,
    // "n7:" has no digits to parse and a number beyond 64 bits is out of range; these three are
    // answered as expired.
    if (!text.starts_with(prefix) ||
        std::from_chars(text.data() + prefix.size(), text.data() + text.size(), since).ec != std::errc{}) {
      return observer->finishEnumeratingWithError(
          FileProviderError::fileProvider(FileProviderError::syncAnchorExpired));
    }
    std::uint64_t reached = 0;
    // The call also fills reached, which becomes the number in the next anchor. No result means
    // the changes since that number cannot be told, and the observer gets the same error as for a
    // foreign anchor.
    auto changes = replica_->materializedChanges(since, reached);
    if (!changes) {
      return observer->finishEnumeratingWithError(
          FileProviderError::fileProvider(FileProviderError::syncAnchorExpired));
    }
    // Empty lists are not reported, but the finish call below is still made, so an observer with
    // nothing to update receives its new anchor all the same.
    if (!changes->first.empty()) observer->didUpdate(itemsOf(changes->first));
    if (!changes->second.empty()) observer->didDeleteItems(changes->second);
    observer->finishEnumeratingChanges(SyncAnchor::fromText(prefix + std::to_string(reached)), false);
  }
  void currentSyncAnchor(std::function<void(std::optional<SyncAnchor>)> completion) override {
    // Must keep the form enumerateChanges() parses, nonce, colon, decimal number: generation 42
    // under the nonce "n7" becomes "n7:42".
    completion(SyncAnchor::fromText(replica_->anchorNonce() + ":" +
                                    std::to_string(replica_->materializedItems().generation)));
  }

 private:
  // A strong reference: an enumerator still in use keeps the replica alive, unlike the manager
  // that made it.
  std::shared_ptr<DomainReplica> replica_;
};

class ReplicaManager final : public Manager {
 public:
  ReplicaManager(std::weak_ptr<DomainReplica> replica, std::function<void()> requestSync)
      : replica_(std::move(replica)), requestSync_(std::move(requestSync)) {}

  std::expected<std::filesystem::path, FileProviderError> temporaryDirectory() override {
    auto replica = replica_.lock();
    if (!replica) return std::unexpected(FileProviderError::posix(ENOENT, "the domain is gone"));
    return replica->cache().temporaryFolder();
  }
  std::shared_ptr<Enumerator> enumeratorForMaterializedItems() override {
    auto replica = replica_.lock();
    // Without a replica there is no enumerator, so a caller has to check for null.
    if (!replica) return nullptr;
    return std::make_shared<MaterializedEnumerator>(replica);
  }
  void signalEnumerator(const ItemIdentifier& container) override {
    // Signals for other containers are dropped. The callback is tested as well, since calling an
    // empty std::function throws.
    if (container == ItemIdentifier::workingSet() && requestSync_) requestSync_();
  }

 private:
  // Weak, so holding the manager does not prolong the domain's life; the methods that need the
  // replica lock it for the length of the call.
  std::weak_ptr<DomainReplica> replica_;
  std::function<void()> requestSync_;
};

}  // namespace

std::shared_ptr<Manager> makeReplicaManager(std::weak_ptr<DomainReplica> replica,
                                            std::function<void()> requestSync);
std::shared_ptr<Manager> makeReplicaManager(std::weak_ptr<DomainReplica> replica,
                                            std::function<void()> requestSync) {
  return std::make_shared<ReplicaManager>(std::move(replica), std::move(requestSync));
}

}  // namespace quarro::platform::fileprovider
