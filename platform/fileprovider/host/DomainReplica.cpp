// The replica's tree: items by path, a folder's children the paths right below its own, kept from what
// enumerations report, with local changes winning over reports that began before them.
#include "DomainReplica.hpp"

#include <algorithm>
#include <cerrno>

#include "Download.hpp"
#include "ExtensionCalls.hpp"
#include "HeapRelease.hpp"
#include "HostLog.hpp"
#include "ReplicaPaths.hpp"
#include "quarro/platform/fileprovider/ContentType.hpp"
#include "quarro/platform/fileprovider/DomainLayout.hpp"
#include "quarro/platform/foundation/Uuid.hpp"

namespace quarro::platform::fileprovider {

namespace fs = std::filesystem;

// Answers path lookups, listings and attributes from a map sorted by path, and fills that map by
// asking the extension. A lookup first lists the folders above it from the root down.
// enumerateFolder fetches pages with lock_ released, then merges them through upsertLocked and
// removeReportedLocked with lock_ held. A report carries since, the value of localChanges_ when it
// was asked for, so that nodes changed here later are left alone. First listings and the loss of
// listed folders or cached files go into a numbered log that materializedChanges reads. Methods
// ending in Locked expect the caller to hold lock_.
std::shared_ptr<Manager> makeReplicaManager(std::weak_ptr<DomainReplica> replica,
                                            std::function<void()> requestSync);

// A positive POSIX code passes through unchanged, so the extension can answer with an exact errno.
// ENOENT has consequences here: enumerateFolder takes it to mean that the folder is gone and
// removes it from the tree, while an error without a mapping becomes EIO and leaves the tree
// alone.
int errnoOf(const FileProviderError& e) {
  if (e.domain == FileProviderError::kPosixDomain && e.code > 0) return static_cast<int>(e.code);
  if (e.isCancelled()) return EINTR;
  if (e.domain == FileProviderError::kDomain) {
    switch (e.code) {
      case FileProviderError::noSuchItem:
        return ENOENT;
      case FileProviderError::notAuthenticated:
        return EACCES;
      case FileProviderError::filenameCollision:
        return EEXIST;
      case FileProviderError::directoryNotEmpty:
        return ENOTEMPTY;
      default:
        return EIO;
    }
  }
  return EIO;
}

namespace {

// An item without a content type counts as a file.
bool isFolderType(const Item& item) {
  const auto type = item.contentType();
  return type && *type == contentType::kFolder;
}

}  // namespace

// cache_ reads the member options_, not the moved-from parameter, so options_ has to be declared
// before cache_. Building the cache empties its content folder, so a new replica starts without
// downloaded copies.
DomainReplica::DomainReplica(Domain domain, Options options)
    : domain_(std::move(domain)),
      options_(std::move(options)),
      cache_(options_.cacheFolder, options_.cacheBudgetBytes),
      nonce_(foundation::Uuid::random().uuidString()) {
  createPrivateFolders(options_.stateFolder / "staging");
  recoverStaging();
  // The root is put in by hand because a report about it updates its version and date but not
  // isDir. removeLocked refuses to drop it, so there is a parent to join paths to from the start.
  Node root;
  root.setId(ItemIdentifier::rootContainer(), "/");
  root.isDir = true;
  // The host tells no date for the share itself; the moment it came up is the truest one we have.
  root.mtime = options_.clock->wallNow();
  nodes_["/"] = root;
}

DomainReplica::~DomainReplica() = default;

// Has to run before the first listing or sync: enumerateFolder and syncWorkingSet use extension_
// without a check, and no lock is taken here.
void DomainReplica::attach(std::shared_ptr<ReplicatedExtension> extension) {
  extension_ = std::move(extension);
}

void DomainReplica::onChanged(std::function<void(const std::string& path)> changed) {
  std::lock_guard guard(lock_);
  changed_ = std::move(changed);
}

// Made on first use because weak_from_this gives an empty pointer while the constructor runs. The
// manager gets a weak pointer since the replica already owns it through manager_, and a strong one
// could keep both alive for good.
std::shared_ptr<Manager> DomainReplica::manager() {
  std::lock_guard guard(lock_);
  if (!manager_) manager_ = makeReplicaManager(weak_from_this(), options_.requestSync);
  return manager_;
}

// An identifier whose text equals its item's path is looked up in nodes_ directly; byId_ holds the
// others. The is() check is needed because another item may now live at the path the identifier
// spells. The result is a copy, so it stays valid when the node is dropped.
std::optional<std::string> DomainReplica::pathOfLocked(const ItemIdentifier& id) const {
  if (id == ItemIdentifier::rootContainer()) return std::string("/");
  if (auto it = byId_.find(id); it != byId_.end()) return it->second;
  if (auto it = nodes_.find(id.rawValue); it != nodes_.end() && it->second.is(id, it->first))
    return it->first;
  return std::nullopt;
}

// When identifier and path are the same text, nodes_ answers by itself. An entry left in byId_
// would be found first by pathOfLocked and could still name the item's former path.
void DomainReplica::indexLocked(const ItemIdentifier& id, const std::string& path) {
  if (id.rawValue == path)
    byId_.erase(id);
  else
    byId_[id] = path;
}

// Skips whole subtrees instead of walking them. With "/a/b", "/a/b-x", "/a/b/c", "/a/b/d" and
// "/a/c" in the map, listing "/a" takes the first two, sees a further slash in "/a/b/c", jumps to
// the first key from "/a/b0" on and lands on "/a/c". The iterators returned hold until their nodes
// are erased.
std::vector<DomainReplica::NodeMap::iterator> DomainReplica::childrenLocked(const std::string& folder) {
  std::vector<NodeMap::iterator> out;
  const std::string prefix = folder == "/" ? folder : folder + "/";
  auto it = nodes_.lower_bound(prefix);
  // The root's key equals its own prefix, so without this step the root would be listed as its own
  // child.
  if (it != nodes_.end() && it->first == "/") ++it;
  while (it != nodes_.end() && it->first.starts_with(prefix)) {
    const auto slash = it->first.find('/', prefix.size());
    if (slash == std::string::npos) {
      out.push_back(it++);
      continue;
    }
    // Below a child: everything there sorts between "child/" and "child0", '0' following '/'.
    std::string past = it->first.substr(0, slash);
    past.push_back('/' + 1);
    it = nodes_.lower_bound(past);
  }
  return out;
}

// One lookup is enough: if anything lies below the folder, the first key from the prefix on does.
bool DomainReplica::hasChildrenLocked(const std::string& folder) const {
  const std::string prefix = folder == "/" ? folder : folder + "/";
  auto it = nodes_.lower_bound(prefix);
  if (it != nodes_.end() && it->first == "/") ++it;
  return it != nodes_.end() && it->first.starts_with(prefix);
}

// The path must be in the tree, as at() throws otherwise. Callers get a copy they can read after
// letting lock_ go.
DomainReplica::ItemState DomainReplica::stateLocked(const std::string& path) const {
  const Node& node = nodes_.at(path);
  ItemState state;
  state.id = node.id(path);
  state.name = path == "/" ? domain_.displayName : replicapath::nameOf(path);
  state.isDir = node.isDir;
  state.size = node.size;
  state.mtime = node.mtime;
  state.version = node.version();
  state.listed = node.listed;
  state.pending = node.pending;
  state.anchor = node.anchor();
  state.localChange = node.localChange;
  return state;
}

// The entry is logged before the extension is told, so the generation already covers the change by
// then. The call is made with lock_ held.
void DomainReplica::noteMaterializedLocked(const ItemIdentifier& id, bool deleted) {
  log_.emplace_back(++generation_, id, deleted);
  if (log_.size() > 10000) {
    log_.erase(log_.begin(), log_.begin() + 5000);
    // A since equal to logStart_ can still be answered, because it needs the entries after it.
    // With generations 1 to 10001 logged, the first 5000 go, the front becomes 5001 and logStart_
    // 5000; a since of 4999 is then refused.
    logStart_ = std::get<0>(log_.front()) - 1;
  }
  if (extension_) extension_->materializedItemsDidChange({});
}

// The number ranks this change against reports: a listing begun at 7 cannot undo change 8, one
// begun at 8 can. A number is drawn even when the path has no node.
std::uint64_t DomainReplica::markChangedLocked(const std::string& path) {
  const std::uint64_t change = ++localChanges_;
  if (auto it = nodes_.find(path); it != nodes_.end()) it->second.localChange = change;
  // What the host showed of the folder while this change was sent (a temporary name on some servers) is
  // looked at again at its next listing.
  if (path != "/")
    if (auto parent = nodes_.find(replicapath::parentOf(path)); parent != nodes_.end())
      parent->second.setLookedAt({});
  return change;
}

// Puts one reported item into the tree, or leaves it out when something here is newer. A since of
// UINT64_MAX ranks above any local change and also skips the check for unsent writes, but a
// pending file still wins over it.
void DomainReplica::upsertLocked(const Item& item, std::uint64_t since) {
  const ItemIdentifier id = item.itemIdentifier();
  if (auto gone = removedHere_.find(id); gone != removedHere_.end()) {
    if (gone->second > since) return;  // the report is older than the removal
    // A report begun after the removal shows the identifier in use again, so the note has done its
    // work.
    removedHere_.erase(gone);
  }
  if (id == ItemIdentifier::rootContainer()) {
    Node& root = nodes_["/"];
    root.setVersion(item.itemVersion());
    if (auto date = item.contentModificationDate()) root.mtime = *date;
    return;
  }
  const std::string name = item.filename();
  if (replicapath::unusableName(name)) return;  // never joined into a path
  const auto parentPath = pathOfLocked(item.parentItemIdentifier());
  if (!parentPath) return;
  auto parent = nodes_.find(*parentPath);
  // A folder not yet listed takes no children, since a few of them could pass for its whole
  // content. Its first listing brings them.
  if (parent == nodes_.end() || !parent->second.listed) return;
  if (name.size() > kMaxNameBytes) {
    hostLog().warning("left out an item of {} whose name is longer than {} bytes", *parentPath,
                      kMaxNameBytes);
    return;
  }
  const std::string path = replicapath::join(*parentPath, name);
  if (auto old = pathOfLocked(id); old && *old != path) {
    // What was changed here after this report began is newer than the report.
    if (auto moved = nodes_.find(*old); moved != nodes_.end() && moved->second.localChange > since) return;
    // The item was moved or renamed elsewhere. The old node goes with everything below it,
    // including cached copies, and the item starts afresh at its new path.
    removeLocked(*old);
  }
  if (auto there = nodes_.find(path); there != nodes_.end()) {
    if (there->second.pending) return;  // a file being written here wins until it is closed
    if (there->second.localChange > since) return;
    // Its writes not yet sent are newer than anything the host can tell of it: a size from there would cut
    // what the kernel holds of the file (and its readers would read past the end). What the upload
    // answers is told here itself.
    if (since != UINT64_MAX && unsentHereLocked(path)) return;
    // Another item held this name. It is removed with its subtree and cached copy, so that nothing
    // of it passes to the new one.
    if (!there->second.is(id, path)) removeLocked(path);
  }
  Node& node = nodes_[path];
  const bool isDir = isFolderType(item);
  const ItemVersion version = item.itemVersion();
  const std::uint64_t size = isDir ? 0 : item.documentSize().value_or(0);
  const auto mtime = item.contentModificationDate().value_or(std::chrono::system_clock::time_point{});
  const bool known = node.known() || node.pending;
  const bool same = node.is(id, path);
  // The callback runs with lock_ held and before the node takes its new values. It is called for a
  // node that was already known and differs in identity, kind, size, date or version, so an
  // unchanged report stays silent.
  if (known && changed_ &&
      (!same || node.isDir != isDir || node.size != size || node.mtime != mtime || !node.hasVersion(version)))
    changed_(path);
  // The cached copy belongs to the older version and find would refuse it from now on, so it is
  // dropped and logged as no longer held.
  if (same && !node.isDir && !node.hasVersion(version) && cache_.contains(id)) {
    cache_.invalidate(id);
    noteMaterializedLocked(id, true);
  }
  // Listing state and anchor describe the former item's children. Kept, they would make the next
  // listing ask for changes against the wrong folder.
  if (!same || node.isDir != isDir) {
    node.listed = false;
    node.setAnchor(std::nullopt);
    // What was below another item of this name is not below this one.
    if (known) removeBelowLocked(path);
  }
  node.setId(id, path);
  node.isDir = isDir;
  node.size = size;
  node.mtime = mtime;
  node.setVersion(version);
  node.pending = false;
  indexLocked(id, path);
}

bool DomainReplica::unsentHereLocked(const std::string& path) const {
  const auto open = openFiles_.find(path);
  return open != openFiles_.end() && open->second->dirty && !open->second->removed;
}

// Remembers a removal so that a report already under way cannot bring the item back. An empty
// identifier gets a number but no note.
std::uint64_t DomainReplica::noteRemovedHereLocked(const ItemIdentifier& id) {
  const std::uint64_t change = ++localChanges_;
  if (id.rawValue.empty()) return change;
  removedHere_[id] = change;
  removedOrder_.emplace_back(change, id);
  constexpr std::size_t kRemovalsKept = 4096;
  while (removedOrder_.size() > kRemovalsKept) {
    const auto& [oldest, oldId] = removedOrder_.front();
    // An identifier removed twice has two entries in removedOrder_ but one in removedHere_,
    // holding the later number. If it was removed as change 5 and again as 9, taking out the entry
    // for 5 must leave the note for 9.
    if (auto it = removedHere_.find(oldId); it != removedHere_.end() && it->second == oldest)
      removedHere_.erase(it);
    removedOrder_.pop_front();
  }
  return change;
}

// A deletion the host reports does not touch a pending file or a node changed after the report
// began.
void DomainReplica::removeReportedLocked(const std::string& path, std::uint64_t since) {
  auto it = nodes_.find(path);
  if (it == nodes_.end() || it->second.pending || it->second.localChange > since) return;
  removeLocked(path);
}

// The path is used again after its node is erased, so it must be a copy and not a reference to the
// node's key.
void DomainReplica::removeLocked(const std::string& path) {
  if (path == "/") return;
  if (auto self = nodes_.find(path); self != nodes_.end()) dropLocked(self);
  removeBelowLocked(path);
}

void DomainReplica::removeBelowLocked(const std::string& path) {
  const std::string prefix = path == "/" ? path : path + "/";
  // Everything below sorts right after "path/".
  for (auto it = nodes_.lower_bound(prefix); it != nodes_.end() && it->first.starts_with(prefix);) {
    if (it->first == "/")
      ++it;
    else
      it = dropLocked(it);
  }
}

// Returns the node after the erased one, which lets removeBelowLocked go on walking. The
// identifier is taken first because the cache, the log and byId_ need it while the node still
// exists.
DomainReplica::NodeMap::iterator DomainReplica::dropLocked(NodeMap::iterator it) {
  const Node& node = it->second;
  const ItemIdentifier id = node.id(it->first);
  if (node.isDir && node.listed) noteMaterializedLocked(id, true);
  if (!node.isDir && cache_.contains(id)) {
    cache_.invalidate(id);
    noteMaterializedLocked(id, true);
  }
  // After a move the identifier may already point to the new path; that entry has to survive the
  // drop of the old node.
  if (auto other = byId_.find(id); other != byId_.end() && other->second == it->first) byId_.erase(other);
  if (changed_) changed_(it->first);
  return nodes_.erase(it);
}

// With changesOnly and a stored anchor it asks for what changed since, otherwise it fetches the
// whole folder. The lock is released during extension calls, so the folder may change or vanish
// meanwhile and is looked up again before results are stored.
DomainReplica::Errno DomainReplica::enumerateFolder(const std::string& folder, bool changesOnly) {
  ItemIdentifier id;
  std::optional<SyncAnchor> anchor;
  std::uint64_t since = 0;
  {
    std::lock_guard guard(lock_);
    auto it = nodes_.find(folder);
    if (it == nodes_.end()) return ENOENT;
    if (!it->second.isDir) return ENOTDIR;
    id = it->second.id(folder);
    anchor = it->second.anchor();
    since = localChanges_;
  }
  // Taken before the request, so the age of a listing counts from when it was asked for, not from
  // when a slow answer came.
  const auto lookedAt = options_.clock->now();
  auto enumerator = extension_->enumerator(id);
  if (!enumerator) return errnoOf(enumerator.error());
  Errno failure = 0;
  if (changesOnly && anchor) {
    for (;;) {
      auto result = wait<ChangesResult>(
          [&](std::function<void(ChangesResult)> done) {
            (*enumerator)->enumerateChanges(std::make_shared<CollectChanges>(std::move(done)), *anchor);
            return std::shared_ptr<Progress>();
          },
          failure);
      if (!result) return failure;
      if (result->error) {
        // The extension can no longer tell changes from this anchor. The full listing compares all
        // children and stores a new anchor.
        if (result->error->isFileProvider(FileProviderError::syncAnchorExpired))
          return enumerateFolder(folder, false);
        const Errno e = errnoOf(*result->error);
        if (e == ENOENT) {
          std::lock_guard guard(lock_);
          removeReportedLocked(folder, since);
        }
        return e;
      }
      std::lock_guard guard(lock_);
      for (const auto& item : result->updated) upsertLocked(*item, since);
      for (const auto& gone : result->deleted) {
        if (auto path = pathOfLocked(gone)) removeReportedLocked(*path, since);
      }
      auto node = nodes_.find(folder);
      // Stored after each batch, so if a later one fails, the next call continues from the last
      // batch applied.
      if (node != nodes_.end()) node->second.setAnchor(result->anchor);
      if (!result->moreComing || !result->anchor) {
        if (node != nodes_.end()) node->second.setLookedAt(lookedAt);
        return 0;
      }
      anchor = result->anchor;
    }
  }
  ItemList all;
  Page page = Page::initialSortedByName();
  for (;;) {
    auto result = wait<ItemsResult>(
        [&](std::function<void(ItemsResult)> done) {
          (*enumerator)->enumerateItems(std::make_shared<CollectItems>(std::move(done)), page);
          return std::shared_ptr<Progress>();
        },
        failure);
    if (!result) return failure;
    if (result->error) {
      const Errno e = errnoOf(*result->error);
      if (e == ENOENT) {
        std::lock_guard guard(lock_);
        removeReportedLocked(folder, since);
      }
      return e;
    }
    // Pages are collected without touching the tree: a failure halfway must not make children on
    // later pages look gone.
    all.insert(all.end(), result->items.begin(), result->items.end());
    if (!result->next) break;
    page = *result->next;
  }
  // Without an answer the folder is left with no anchor, and its next enumeration is a full one.
  auto current = wait<std::optional<SyncAnchor>>(
      [&](std::function<void(std::optional<SyncAnchor>)> done) {
        (*enumerator)->currentSyncAnchor(std::move(done));
        return std::shared_ptr<Progress>();
      },
      failure);
  std::lock_guard guard(lock_);
  auto node = nodes_.find(folder);
  if (node == nodes_.end()) return ENOENT;
  // Children not reported are gone; the reported ones are told by their nodes, so no name is copied.
  std::vector<const Node*> reported;
  reported.reserve(all.size());
  for (const auto& item : all) {
    // Matching is by path, not identifier. A name that now belongs to another item counts as
    // reported here, and upsertLocked replaces the node later.
    if (auto it = nodes_.find(replicapath::join(folder, item->filename())); it != nodes_.end())
      reported.push_back(&it->second);
  }
  std::sort(reported.begin(), reported.end());
  // Names are copied because removing a node destroys its key, and removal waits until the walk
  // over the children's iterators is done.
  std::vector<std::string> gone;
  for (const auto child : childrenLocked(folder)) {
    if (!std::binary_search(reported.begin(), reported.end(), &child->second)) gone.push_back(child->first);
  }
  // These pointers would dangle once the nodes below are removed.
  reported = {};
  for (const auto& child : gone) removeReportedLocked(child, since);
  node = nodes_.find(folder);
  const bool first = !node->second.listed;
  // Has to be set before the loop below, because upsertLocked leaves out items whose parent is not
  // listed.
  node->second.listed = true;
  node->second.setAnchor(current ? *current : std::nullopt);
  node->second.setLookedAt(lookedAt);
  // Each item goes once it is in the tree, so a large folder is not held twice. The items were made on
  // the extension's threads, whose heaps the nodes made here do not reuse: what they leave goes back as
  // they go.
  const bool large = all.size() >= kLargeListing;
  for (std::size_t i = 0; i < all.size(); ++i) {
    upsertLocked(*all[i], since);
    all[i].reset();
    if (large && (i + 1) % (kLargeListing * 8) == 0) giveBackFreedMemory();
  }
  ItemList().swap(all);
  if (large) giveBackFreedMemory();
  if (first) noteMaterializedLocked(id, false);
  return 0;
}

// Works from the root down, since a folder has a node only once its parent was listed. For "/a/b"
// it lists "/", then "/a", then "/a/b", and skips those already listed without asking whether they
// changed.
std::expected<void, DomainReplica::Errno> DomainReplica::ensureListed(const std::string& folder) {
  if (folder != "/") {
    if (auto parent = ensureListed(replicapath::parentOf(folder)); !parent) return parent;
  }
  {
    std::lock_guard guard(lock_);
    auto it = nodes_.find(folder);
    if (it == nodes_.end()) return std::unexpected(ENOENT);
    if (!it->second.isDir) return std::unexpected(ENOTDIR);
    if (it->second.listed) return {};
  }
  if (const Errno e = enumerateFolder(folder, false); e != 0) return std::unexpected(e);
  return {};
}

// A missing node means ENOENT only because the parent is known to be listed by then.
std::expected<DomainReplica::ItemState, DomainReplica::Errno> DomainReplica::resolve(
    const std::string& path) {
  if (path != "/") {
    if (auto parent = ensureListed(replicapath::parentOf(path)); !parent)
      return std::unexpected(parent.error());
  }
  std::lock_guard guard(lock_);
  auto it = nodes_.find(path);
  if (it == nodes_.end()) return std::unexpected(ENOENT);
  return stateLocked(path);
}

std::expected<ReplicaAttributes, DomainReplica::Errno> DomainReplica::attributes(const std::string& path) {
  auto node = resolve(path);
  if (!node) return std::unexpected(node.error());
  return ReplicaAttributes{node->isDir, node->size, node->mtime};
}

// The tree answers as long as the file's path still holds the same item. Otherwise the size comes
// from the download or the open descriptor, and an unknown handle number gives EBADF.
std::expected<ReplicaAttributes, DomainReplica::Errno> DomainReplica::attributesOf(std::uint64_t number) {
  std::shared_ptr<Download> download;
  int fd = -1;
  {
    std::lock_guard guard(lock_);
    auto it = handles_.find(number);
    if (it == handles_.end()) return std::unexpected(EBADF);
    const Handle& handle = it->second;
    const OpenFile& file = *handle.file;
    if (auto node = nodes_.find(file.path); node != nodes_.end() && node->second.is(file.id, file.path))
      return ReplicaAttributes{node->second.isDir, node->second.size, node->second.mtime};
    download = handle.download;
    fd = file.fd >= 0 ? file.fd : handle.fd;
  }
  // Removed while open: the bytes the handle reads or writes are still the file's.
  ReplicaAttributes a;
  if (download) {
    std::lock_guard guard(download->lock);
    // A download expected to bring 10000 bytes reports 10000 while 4000 have arrived; once it
    // finishes without error, the count that arrived is used. The descriptor then gives just the
    // date, as its file may still be growing.
    a.size = download->expectedSize;
    if (download->finished && download->error == 0) a.size = download->arrived;
    fd = download->fd;
  }
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0) {
    if (!download) a.size = static_cast<std::uint64_t>(st.st_size);
    a.mtime = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec));
  }
  return a;
}

std::expected<std::vector<std::pair<std::string, ReplicaAttributes>>, DomainReplica::Errno>
DomainReplica::list(const std::string& path) {
  auto node = resolve(path);
  if (!node) return std::unexpected(node.error());
  if (!node->isDir) return std::unexpected(ENOTDIR);
  // The first listing enumerates the folder; later ones ask what changed, once the last is old enough.
  // Without the host the replica still answers, as it last knew the folder.
  bool recent = false;
  if (node->listed && options_.listedFor.count() > 0) {
    std::lock_guard guard(lock_);
    const auto it = nodes_.find(path);
    // With listedFor at 5 seconds, a folder looked at 3 seconds ago is answered from the tree. A
    // local change resets the parent's lookedAt in markChangedLocked, so its next listing asks
    // again.
    recent = it != nodes_.end() && it->second.listed &&
             options_.clock->now() - it->second.lookedAt() < options_.listedFor;
  }
  if (const Errno e = recent ? 0 : enumerateFolder(path, node->listed);
      e == ENOENT || e == ENOTDIR || (!node->listed && e != 0)) {
    return std::unexpected(e);
  }
  std::lock_guard guard(lock_);
  std::vector<std::pair<std::string, ReplicaAttributes>> out;
  const auto it = nodes_.find(path);
  if (it == nodes_.end()) return std::unexpected(ENOENT);
  const auto children = childrenLocked(path);
  out.reserve(children.size());
  // Cuts the folder and its slash off each path: for "/docs" it is 6, which turns "/docs/a.txt"
  // into "a.txt". The root is itself the slash, hence 1.
  const std::size_t from = path == "/" ? 1 : path.size() + 1;
  for (const auto c : children)
    out.emplace_back(c->first.substr(from),
                     ReplicaAttributes{c->second.isDir, c->second.size, c->second.mtime});
  return out;
}

// Applies the host's changes across the whole domain. Items in folders that were not listed are
// left out by upsertLocked. syncLock_ keeps two passes from starting at the same anchor and
// storing theirs out of order.
void DomainReplica::syncWorkingSet() {
  std::lock_guard serial(syncLock_);
  auto enumerator = extension_->enumerator(ItemIdentifier::workingSet());
  if (!enumerator) return;
  for (;;) {
    std::optional<SyncAnchor> anchor;
    std::uint64_t since = 0;
    {
      std::lock_guard guard(lock_);
      anchor = workingSetAnchor_;
      // Read anew for each batch, together with the anchor, so a local change made between two
      // batches does not hold back the later one.
      since = localChanges_;
    }
    Errno failure = 0;
    auto result = wait<ChangesResult>(
        [&](std::function<void(ChangesResult)> done) {
          (*enumerator)
              ->enumerateChanges(std::make_shared<CollectChanges>(std::move(done)),
                                 anchor.value_or(SyncAnchor{}));
          return std::shared_ptr<Progress>();
        },
        failure);
    if (!result || result->error) return;
    std::lock_guard guard(lock_);
    for (const auto& item : result->updated) upsertLocked(*item, since);
    for (const auto& gone : result->deleted) {
      if (auto path = pathOfLocked(gone)) removeReportedLocked(*path, since);
    }
    workingSetAnchor_ = result->anchor;
    if (!result->moreComing) {
      // A sweep lists every folder the replica holds again; with a large one among them, what that passed
      // through goes back.
      if (nodes_.size() >= kLargeListing) giveBackFreedMemory();
      return;
    }
  }
}

// A folder counts once listed and a file while its content is cached; pending files are left out.
// The generation is read under the same lock as the items, so materializedChanges can go on from
// it without a gap.
DomainReplica::MaterializedView DomainReplica::materializedItems() {
  std::lock_guard guard(lock_);
  MaterializedView view;
  view.generation = generation_;
  for (const auto& [path, node] : nodes_) {
    if (node.pending) continue;
    if ((node.isDir && node.listed) || (!node.isDir && cache_.contains(node.id(path))))
      view.items.push_back(stateLocked(path));
  }
  return view;
}

std::optional<std::pair<std::vector<DomainReplica::ItemState>, std::vector<ItemIdentifier>>>
DomainReplica::materializedChanges(std::uint64_t since, std::uint64_t& reached) {
  std::lock_guard guard(lock_);
  // Before logStart_ entries are missing, and beyond generation_ the number was not given out
  // here. Neither can be answered, and reached stays untouched.
  if (since < logStart_ || since > generation_) return std::nullopt;
  std::map<ItemIdentifier, bool> last;
  for (const auto& [g, id, deleted] : log_) {
    // Collects each identifier once, however often it was logged. The present state then decides,
    // not the flag: a folder listed, dropped and listed again is reported once, as updated.
    if (g > since) last[id] = deleted;
  }
  std::vector<ItemState> updated;
  std::vector<ItemIdentifier> deleted;
  for (const auto& [id, gone] : last) {
    const auto path = pathOfLocked(id);
    const auto it = path ? nodes_.find(*path) : nodes_.end();
    const Node* node = it != nodes_.end() ? &it->second : nullptr;
    const bool present = node && ((node->isDir && node->listed) || (!node->isDir && cache_.contains(id)));
    if (present)
      updated.push_back(stateLocked(*path));
    else
      deleted.push_back(id);
  }
  reached = generation_;
  return std::make_pair(std::move(updated), std::move(deleted));
}

}  // namespace quarro::platform::fileprovider
