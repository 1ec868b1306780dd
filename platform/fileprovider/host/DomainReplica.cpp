// The replica: every call into the extension waits for its completion without holding the replica's lock,
// gives up when the file operation is interrupted (cancelling the transfer), and applies what came back.
#include "DomainReplica.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <unistd.h>

#include <fmt/format.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "quarro/platform/fileprovider/ContentType.hpp"
#include "quarro/platform/fileprovider/DomainLayout.hpp"
#include "quarro/platform/foundation/Uuid.hpp"

namespace quarro::platform::fileprovider {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::shared_ptr<Manager> makeReplicaManager(std::weak_ptr<DomainReplica> replica,
                                            std::function<void()> requestSync);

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

std::string parentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

std::string join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

bool unusableName(const std::string& name) {
  return name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
         name.find('\0') != std::string::npos;
}

bool isFolderType(const Item& item) {
  const auto type = item.contentType();
  return type && *type == contentType::kFolder;
}

struct ItemsResult {
  ItemList items;
  std::optional<Page> next;
  std::optional<FileProviderError> error;
};

struct ChangesResult {
  ItemList updated;
  std::vector<ItemIdentifier> deleted;
  std::optional<SyncAnchor> anchor;
  bool moreComing = false;
  std::optional<FileProviderError> error;
};

class CollectItems final : public EnumerationObserver {
 public:
  explicit CollectItems(std::function<void(ItemsResult)> done) : done_(std::move(done)) {}
  void didEnumerate(const ItemList& items) override {
    result_.items.insert(result_.items.end(), items.begin(), items.end());
  }
  void finishEnumerating(std::optional<Page> next) override {
    result_.next = std::move(next);
    done_(std::move(result_));
  }
  void finishEnumeratingWithError(const FileProviderError& e) override {
    result_.error = e;
    done_(std::move(result_));
  }

 private:
  std::function<void(ItemsResult)> done_;
  ItemsResult result_;
};

class CollectChanges final : public ChangeObserver {
 public:
  explicit CollectChanges(std::function<void(ChangesResult)> done) : done_(std::move(done)) {}
  void didUpdate(const ItemList& items) override {
    result_.updated.insert(result_.updated.end(), items.begin(), items.end());
  }
  void didDeleteItems(const std::vector<ItemIdentifier>& ids) override {
    result_.deleted.insert(result_.deleted.end(), ids.begin(), ids.end());
  }
  void finishEnumeratingChanges(const SyncAnchor& anchor, bool more) override {
    result_.anchor = anchor;
    result_.moreComing = more;
    done_(std::move(result_));
  }
  void finishEnumeratingWithError(const FileProviderError& e) override {
    result_.error = e;
    done_(std::move(result_));
  }

 private:
  std::function<void(ChangesResult)> done_;
  ChangesResult result_;
};

bool copyFile(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  return !ec;
}

}  // namespace

DomainReplica::DomainReplica(Domain domain, Options options)
    : domain_(std::move(domain)),
      options_(std::move(options)),
      cache_(options_.cacheFolder, options_.cacheBudgetBytes),
      nonce_(foundation::Uuid::random().uuidString()) {
  createPrivateFolders(options_.stateFolder / "staging");
  // Staging files of an earlier run belong to handles that no longer exist; what failed to upload is in
  // unsent/.
  std::error_code ignored;
  for (fs::directory_iterator it(options_.stateFolder / "staging", ignored), end; !ignored && it != end;
       it.increment(ignored)) {
    std::error_code e;
    fs::remove(it->path(), e);
  }
  Node root;
  root.id = ItemIdentifier::rootContainer();
  root.name = domain_.displayName;
  root.isDir = true;
  nodes_["/"] = root;
  byId_[root.id] = "/";
}

void DomainReplica::attach(std::shared_ptr<ReplicatedExtension> extension) {
  extension_ = std::move(extension);
}

std::shared_ptr<Manager> DomainReplica::manager() {
  std::lock_guard guard(lock_);
  if (!manager_) manager_ = makeReplicaManager(weak_from_this(), options_.requestSync);
  return manager_;
}

template <typename R>
std::optional<R> DomainReplica::wait(const std::shared_ptr<Progress>& progress,
                                     const std::function<void(std::function<void(R)>)>& start,
                                     Errno& failure) {
  struct Slot {
    std::mutex lock;
    std::condition_variable ready;
    std::optional<R> value;
  };
  auto slot = std::make_shared<Slot>();
  start([slot](R r) {
    std::lock_guard guard(slot->lock);
    slot->value.emplace(std::move(r));
    slot->ready.notify_all();
  });
  const auto deadline = Clock::now() + options_.callTimeout;
  std::unique_lock guard(slot->lock);
  while (!slot->value) {
    slot->ready.wait_for(guard, std::chrono::milliseconds(50));
    if (slot->value) break;
    // An interrupted file operation stops its transfer; the completion that still comes is dropped.
    if ((options_.interrupted && options_.interrupted()) || Clock::now() >= deadline) {
      if (progress) progress->cancel();
      failure = Clock::now() >= deadline ? ETIMEDOUT : EINTR;
      return std::nullopt;
    }
  }
  return std::move(*slot->value);
}

std::optional<std::string> DomainReplica::pathOfLocked(const ItemIdentifier& id) const {
  if (id == ItemIdentifier::rootContainer()) return std::string("/");
  auto it = byId_.find(id);
  if (it == byId_.end()) return std::nullopt;
  return it->second;
}

void DomainReplica::noteMaterializedLocked(const Node& node, bool deleted) {
  log_.emplace_back(++generation_, node.id, deleted);
  if (log_.size() > 10000) {
    log_.erase(log_.begin(), log_.begin() + 5000);
    logStart_ = std::get<0>(log_.front()) - 1;
  }
  if (extension_) extension_->materializedItemsDidChange({});
}

void DomainReplica::upsertLocked(const Item& item) {
  const ItemIdentifier id = item.itemIdentifier();
  if (id == ItemIdentifier::rootContainer()) {
    Node& root = nodes_["/"];
    root.version = item.itemVersion();
    root.mtime = item.contentModificationDate().value_or(std::chrono::system_clock::time_point{});
    return;
  }
  const std::string name = item.filename();
  if (unusableName(name)) return;  // never joined into a path
  const auto parentPath = pathOfLocked(item.parentItemIdentifier());
  if (!parentPath) return;
  auto parent = nodes_.find(*parentPath);
  if (parent == nodes_.end() || !parent->second.listed) return;
  const std::string path = join(*parentPath, name);
  if (auto old = byId_.find(id); old != byId_.end() && old->second != path) removeLocked(old->second);
  if (auto there = nodes_.find(path); there != nodes_.end()) {
    if (there->second.pending) return;  // a file being written here wins until it is closed
    if (there->second.id != id) removeLocked(path);
  }
  Node& node = nodes_[path];
  const bool isDir = isFolderType(item);
  const ItemVersion version = item.itemVersion();
  if (node.id == id && !node.isDir && node.version != version && cache_.contains(id)) {
    cache_.invalidate(id);
    noteMaterializedLocked(node, true);
  }
  if (node.id != id || node.isDir != isDir) {
    node.listed = false;
    node.anchor.reset();
    node.children.clear();
  }
  node.id = id;
  node.name = name;
  node.isDir = isDir;
  node.size = isDir ? 0 : item.documentSize().value_or(0);
  node.mtime = item.contentModificationDate().value_or(std::chrono::system_clock::time_point{});
  node.version = version;
  node.pending = false;
  nodes_[*parentPath].children.insert(name);
  byId_[id] = path;
}

void DomainReplica::removeLocked(const std::string& path) {
  if (path == "/") return;
  const std::string prefix = path + "/";
  for (auto it = nodes_.lower_bound(path); it != nodes_.end();) {
    if (it->first != path && !it->first.starts_with(prefix)) {
      if (it->first > prefix && !it->first.starts_with(path)) break;
      ++it;
      continue;
    }
    const Node& node = it->second;
    if (node.isDir && node.listed) noteMaterializedLocked(node, true);
    if (!node.isDir && cache_.contains(node.id)) {
      cache_.invalidate(node.id);
      noteMaterializedLocked(node, true);
    }
    if (auto id = byId_.find(node.id); id != byId_.end() && id->second == it->first) byId_.erase(id);
    it = nodes_.erase(it);
  }
  if (auto parent = nodes_.find(parentOf(path)); parent != nodes_.end())
    parent->second.children.erase(nameOf(path));
}

DomainReplica::Errno DomainReplica::enumerateFolder(const std::string& folder, bool changesOnly) {
  ItemIdentifier id;
  std::optional<SyncAnchor> anchor;
  {
    std::lock_guard guard(lock_);
    auto it = nodes_.find(folder);
    if (it == nodes_.end()) return ENOENT;
    if (!it->second.isDir) return ENOTDIR;
    id = it->second.id;
    anchor = it->second.anchor;
  }
  auto enumerator = extension_->enumerator(id);
  if (!enumerator) return errnoOf(enumerator.error());
  Errno failure = 0;
  if (changesOnly && anchor) {
    for (;;) {
      auto result = wait<ChangesResult>(
          nullptr,
          [&](std::function<void(ChangesResult)> done) {
            (*enumerator)->enumerateChanges(std::make_shared<CollectChanges>(std::move(done)), *anchor);
          },
          failure);
      if (!result) return failure;
      if (result->error) {
        if (result->error->isFileProvider(FileProviderError::syncAnchorExpired))
          return enumerateFolder(folder, false);
        const Errno e = errnoOf(*result->error);
        if (e == ENOENT) {
          std::lock_guard guard(lock_);
          removeLocked(folder);
        }
        return e;
      }
      std::lock_guard guard(lock_);
      for (const auto& item : result->updated) upsertLocked(*item);
      for (const auto& gone : result->deleted) {
        if (auto path = pathOfLocked(gone)) removeLocked(*path);
      }
      if (auto node = nodes_.find(folder); node != nodes_.end()) node->second.anchor = result->anchor;
      if (!result->moreComing || !result->anchor) return 0;
      anchor = result->anchor;
    }
  }
  ItemList all;
  Page page = Page::initialSortedByName();
  for (;;) {
    auto result = wait<ItemsResult>(
        nullptr,
        [&](std::function<void(ItemsResult)> done) {
          (*enumerator)->enumerateItems(std::make_shared<CollectItems>(std::move(done)), page);
        },
        failure);
    if (!result) return failure;
    if (result->error) {
      const Errno e = errnoOf(*result->error);
      if (e == ENOENT) {
        std::lock_guard guard(lock_);
        removeLocked(folder);
      }
      return e;
    }
    all.insert(all.end(), result->items.begin(), result->items.end());
    if (!result->next) break;
    page = *result->next;
  }
  auto current = wait<std::optional<SyncAnchor>>(
      nullptr,
      [&](std::function<void(std::optional<SyncAnchor>)> done) {
        (*enumerator)->currentSyncAnchor(std::move(done));
      },
      failure);
  std::lock_guard guard(lock_);
  auto node = nodes_.find(folder);
  if (node == nodes_.end()) return ENOENT;
  std::set<std::string> reported;
  for (const auto& item : all) reported.insert(item->filename());
  for (const auto& name : std::set<std::string>(node->second.children)) {
    const std::string child = join(folder, name);
    auto c = nodes_.find(child);
    if (!reported.contains(name) && (c == nodes_.end() || !c->second.pending)) removeLocked(child);
  }
  const bool first = !node->second.listed;
  node->second.listed = true;
  node->second.anchor = current ? *current : std::nullopt;
  for (const auto& item : all) upsertLocked(*item);
  if (first) noteMaterializedLocked(nodes_[folder], false);
  return 0;
}

std::expected<void, DomainReplica::Errno> DomainReplica::ensureListed(const std::string& folder) {
  auto node = resolve(folder);
  if (!node) return std::unexpected(node.error());
  if (!node->isDir) return std::unexpected(ENOTDIR);
  if (!node->listed) {
    if (const Errno e = enumerateFolder(folder, false); e != 0) return std::unexpected(e);
  }
  return {};
}

std::expected<DomainReplica::Node, DomainReplica::Errno> DomainReplica::resolve(const std::string& path) {
  if (path != "/") {
    if (auto parent = ensureListed(parentOf(path)); !parent) return std::unexpected(parent.error());
  }
  std::lock_guard guard(lock_);
  auto it = nodes_.find(path);
  if (it == nodes_.end()) return std::unexpected(ENOENT);
  return it->second;
}

std::expected<ReplicaAttributes, DomainReplica::Errno> DomainReplica::attributes(const std::string& path) {
  auto node = resolve(path);
  if (!node) return std::unexpected(node.error());
  return ReplicaAttributes{node->isDir, node->size, node->mtime};
}

std::expected<std::vector<std::pair<std::string, ReplicaAttributes>>, DomainReplica::Errno>
DomainReplica::list(const std::string& path) {
  auto node = resolve(path);
  if (!node) return std::unexpected(node.error());
  if (!node->isDir) return std::unexpected(ENOTDIR);
  // The first listing enumerates the folder; later ones ask what changed. Without the host the replica
  // still answers, as it last knew the folder.
  if (const Errno e = enumerateFolder(path, node->listed);
      e == ENOENT || e == ENOTDIR || (!node->listed && e != 0)) {
    return std::unexpected(e);
  }
  std::lock_guard guard(lock_);
  std::vector<std::pair<std::string, ReplicaAttributes>> out;
  const auto it = nodes_.find(path);
  if (it == nodes_.end()) return std::unexpected(ENOENT);
  for (const auto& name : it->second.children) {
    auto c = nodes_.find(join(path, name));
    if (c != nodes_.end())
      out.emplace_back(name, ReplicaAttributes{c->second.isDir, c->second.size, c->second.mtime});
  }
  return out;
}

std::expected<fs::path, DomainReplica::Errno> DomainReplica::contents(const Node& node) {
  if (auto cached = cache_.find(node.id, node.version)) return *cached;
  Errno failure = 0;
  std::shared_ptr<Progress> progress;
  auto abandoned = std::make_shared<std::atomic<bool>>(false);
  auto fetched = wait<std::expected<FetchedContents, FileProviderError>>(
      nullptr,
      [&](std::function<void(std::expected<FetchedContents, FileProviderError>)> done) {
        progress = extension_->fetchContents(node.id, node.version, [done, abandoned](auto r) {
          // What arrives after the caller gave up is not taken over.
          if (abandoned->load() && r) ::unlink(r->location.c_str());
          done(std::move(r));
        });
      },
      failure);
  if (!fetched) {
    abandoned->store(true);
    if (progress) progress->cancel();
    return std::unexpected(failure);
  }
  if (!*fetched) return std::unexpected(errnoOf(fetched->error()));
  const FetchedContents& got = **fetched;
  std::lock_guard guard(lock_);
  upsertLocked(*got.item);
  auto placed = cache_.insert(got.item->itemIdentifier(), got.item->itemVersion(), got.location);
  if (!placed) {
    ::unlink(got.location.c_str());
    return std::unexpected(placed.error());
  }
  if (auto path = pathOfLocked(got.item->itemIdentifier())) noteMaterializedLocked(nodes_[*path], false);
  return *placed;
}

std::expected<std::uint64_t, DomainReplica::Errno> DomainReplica::open(const std::string& path, int flags) {
  auto node = resolve(path);
  if (!node) return std::unexpected(node.error());
  if (node->isDir) return std::unexpected(EISDIR);
  if (node->pending) return std::unexpected(EBUSY);
  Handle handle;
  handle.path = path;
  handle.id = node->id;
  handle.baseVersion = node->version;
  handle.writable = (flags & O_ACCMODE) != O_RDONLY;
  const bool truncating = handle.writable && (flags & O_TRUNC);
  std::optional<fs::path> source;
  if (!truncating) {
    auto file = contents(*node);
    if (!file) return std::unexpected(file.error());
    source = *file;
    std::lock_guard guard(lock_);
    if (auto it = byId_.find(node->id); it != byId_.end()) handle.baseVersion = nodes_[it->second].version;
  }
  if (!handle.writable) {
    handle.fd = ::open(source->c_str(), O_RDONLY | O_CLOEXEC);
    if (handle.fd < 0) return std::unexpected(errno);
  } else {
    std::string staging = (options_.stateFolder / "staging" / "write-XXXXXX").string();
    handle.fd = ::mkostemp(staging.data(), O_CLOEXEC);
    if (handle.fd < 0) return std::unexpected(errno);
    handle.staging = staging;
    if (source && !copyFile(*source, staging)) {
      ::close(handle.fd);
      ::unlink(staging.c_str());
      return std::unexpected(EIO);
    }
    handle.dirty = truncating;
    if (truncating) {
      std::lock_guard guard(lock_);
      if (auto it = nodes_.find(path); it != nodes_.end()) it->second.size = 0;
    }
  }
  std::lock_guard guard(lock_);
  const std::uint64_t number = nextHandle_++;
  handles_[number] = std::move(handle);
  return number;
}

std::expected<std::uint64_t, DomainReplica::Errno> DomainReplica::create(const std::string& path) {
  const std::string name = nameOf(path);
  if (unusableName(name)) return std::unexpected(EINVAL);
  if (auto parent = ensureListed(parentOf(path)); !parent) return std::unexpected(parent.error());
  Handle handle;
  std::string staging = (options_.stateFolder / "staging" / "new-XXXXXX").string();
  handle.fd = ::mkostemp(staging.data(), O_CLOEXEC);
  if (handle.fd < 0) return std::unexpected(errno);
  handle.staging = staging;
  handle.path = path;
  handle.writable = true;
  handle.dirty = true;  // an empty new file is created on the host too
  handle.isNew = true;
  std::lock_guard guard(lock_);
  if (nodes_.contains(path)) {
    ::close(handle.fd);
    ::unlink(staging.c_str());
    return std::unexpected(EEXIST);
  }
  Node node;
  node.name = name;
  node.pending = true;
  node.mtime = std::chrono::system_clock::now();
  nodes_[path] = node;
  nodes_[parentOf(path)].children.insert(name);
  const std::uint64_t number = nextHandle_++;
  handles_[number] = std::move(handle);
  return number;
}

std::expected<std::size_t, DomainReplica::Errno> DomainReplica::read(std::uint64_t number, char* buffer,
                                                                     std::size_t size, off_t offset) {
  int fd;
  {
    std::lock_guard guard(lock_);
    auto it = handles_.find(number);
    if (it == handles_.end()) return std::unexpected(EBADF);
    fd = it->second.fd;
  }
  const ssize_t n = ::pread(fd, buffer, size, offset);
  if (n < 0) return std::unexpected(errno);
  return static_cast<std::size_t>(n);
}

std::expected<std::size_t, DomainReplica::Errno> DomainReplica::write(std::uint64_t number,
                                                                      const char* buffer, std::size_t size,
                                                                      off_t offset) {
  std::lock_guard guard(lock_);
  auto it = handles_.find(number);
  if (it == handles_.end()) return std::unexpected(EBADF);
  if (!it->second.writable) return std::unexpected(EBADF);
  const ssize_t n = ::pwrite(it->second.fd, buffer, size, offset);
  if (n < 0) return std::unexpected(errno);
  it->second.dirty = true;
  if (auto node = nodes_.find(it->second.path); node != nodes_.end()) {
    node->second.size = std::max<std::uint64_t>(node->second.size, static_cast<std::uint64_t>(offset) + n);
    node->second.mtime = std::chrono::system_clock::now();
  }
  return static_cast<std::size_t>(n);
}

DomainReplica::Errno DomainReplica::truncate(const std::string& path, off_t size,
                                             std::optional<std::uint64_t> number) {
  if (!number) {
    auto opened = open(path, size == 0 ? (O_WRONLY | O_TRUNC) : O_WRONLY);
    if (!opened) return opened.error();
    Errno e = truncate(path, size, *opened);
    if (e == 0) e = flush(*opened);
    release(*opened);
    return e;
  }
  std::lock_guard guard(lock_);
  auto it = handles_.find(*number);
  if (it == handles_.end() || !it->second.writable) return EBADF;
  if (::ftruncate(it->second.fd, size) != 0) return errno;
  it->second.dirty = true;
  if (auto node = nodes_.find(it->second.path); node != nodes_.end())
    node->second.size = static_cast<std::uint64_t>(size);
  return 0;
}

DomainReplica::Errno DomainReplica::keepUnsent(const Handle& handle) {
  createPrivateFolders(unsentFolder());
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
  std::string name = nameOf(handle.path);
  fs::path kept = unsentFolder() / (std::string(stamp) + "-" + name);
  for (int i = 2; fs::exists(kept); ++i) kept = unsentFolder() / fmt::format("{}-{}-{}", stamp, i, name);
  if (::link(handle.staging.c_str(), kept.c_str()) != 0 && !copyFile(handle.staging, kept))
    return errno ? errno : EIO;
  std::fprintf(stderr, "quarro-files-host: the upload of %s failed; what was written is kept in %s\n",
               handle.path.c_str(), kept.c_str());
  return 0;
}

DomainReplica::Errno DomainReplica::flush(std::uint64_t number) {
  Handle handle;
  ItemIdentifier parentId;
  {
    std::lock_guard guard(lock_);
    auto it = handles_.find(number);
    if (it == handles_.end()) return EBADF;
    if (!it->second.dirty) return 0;
    handle = it->second;
    auto parent = nodes_.find(parentOf(handle.path));
    if (parent == nodes_.end()) return ENOENT;
    parentId = parent->second.id;
  }
  ::fsync(handle.fd);
  const std::string name = nameOf(handle.path);
  std::shared_ptr<Progress> progress;
  Errno failure = 0;
  auto result = wait<std::expected<ItemPointer, FileProviderError>>(
      nullptr,
      [&](std::function<void(std::expected<ItemPointer, FileProviderError>)> done) {
        if (handle.isNew) {
          progress = extension_->createItem({parentId, name, contentType::forFileName(name)}, handle.staging,
                                            0, std::move(done));
        } else {
          progress = extension_->modifyItem(handle.id, {parentId, name, std::nullopt}, handle.baseVersion,
                                            field::contents, handle.staging, std::move(done));
        }
      },
      failure);
  if (!result) {
    if (progress) progress->cancel();
  } else if (!*result) {
    failure = errnoOf(result->error());
    if (result->error().isFileProvider(FileProviderError::cannotSynchronize)) {
      std::fprintf(stderr, "quarro-files-host: %s changed on the host since it was opened; not overwritten\n",
                   handle.path.c_str());
    }
  }
  if (failure != 0) {
    // Nothing the user wrote is lost: the staging file stays where the log line says.
    keepUnsent(handle);
    return failure;
  }
  const ItemPointer item = **result;
  std::string cached = (cache_.temporaryFolder() / "upload-XXXXXX").string();
  const int fd = ::mkostemp(cached.data(), O_CLOEXEC);
  if (fd >= 0) ::close(fd);
  const bool copied = fd >= 0 && copyFile(handle.staging, cached);
  std::lock_guard guard(lock_);
  if (handle.isNew) removeLocked(handle.path);
  upsertLocked(*item);
  if (auto it = handles_.find(number); it != handles_.end()) {
    it->second.id = item->itemIdentifier();
    it->second.baseVersion = item->itemVersion();
    it->second.isNew = false;
    it->second.dirty = false;
  }
  if (copied && cache_.insert(item->itemIdentifier(), item->itemVersion(), cached)) {
    if (auto path = pathOfLocked(item->itemIdentifier())) noteMaterializedLocked(nodes_[*path], false);
  } else {
    ::unlink(cached.c_str());
  }
  if (options_.requestSync) options_.requestSync();
  return 0;
}

void DomainReplica::release(std::uint64_t number) {
  std::lock_guard guard(lock_);
  auto it = handles_.find(number);
  if (it == handles_.end()) return;
  ::close(it->second.fd);
  if (!it->second.staging.empty()) ::unlink(it->second.staging.c_str());
  if (it->second.isNew) {
    if (auto node = nodes_.find(it->second.path); node != nodes_.end() && node->second.pending) {
      removeLocked(it->second.path);
    }
  }
  handles_.erase(it);
}

DomainReplica::Errno DomainReplica::makeDirectory(const std::string& path) {
  const std::string name = nameOf(path);
  if (unusableName(name)) return EINVAL;
  auto parent = resolve(parentOf(path));
  if (!parent) return parent.error();
  if (auto listed = ensureListed(parentOf(path)); !listed) return listed.error();
  {
    std::lock_guard guard(lock_);
    if (nodes_.contains(path)) return EEXIST;
  }
  Errno failure = 0;
  auto result = wait<std::expected<ItemPointer, FileProviderError>>(
      nullptr,
      [&](std::function<void(std::expected<ItemPointer, FileProviderError>)> done) {
        extension_->createItem({parent->id, name, std::string(contentType::kFolder)}, std::nullopt, 0,
                               std::move(done));
      },
      failure);
  if (!result) return failure;
  if (!*result) return errnoOf(result->error());
  {
    std::lock_guard guard(lock_);
    upsertLocked(***result);
  }
  if (options_.requestSync) options_.requestSync();
  return 0;
}

DomainReplica::Errno DomainReplica::deleteOnHost(const Node& node, const std::string& path) {
  Errno failure = 0;
  auto result = wait<std::expected<void, FileProviderError>>(
      nullptr,
      [&](std::function<void(std::expected<void, FileProviderError>)> done) {
        extension_->deleteItem(node.id, node.version, std::move(done));
      },
      failure);
  if (!result) return failure;
  if (!*result) return errnoOf(result->error());
  {
    std::lock_guard guard(lock_);
    removeLocked(path);
  }
  if (options_.requestSync) options_.requestSync();
  return 0;
}

DomainReplica::Errno DomainReplica::unlink(const std::string& path) {
  auto node = resolve(path);
  if (!node) return node.error();
  if (node->isDir) return EISDIR;
  if (node->pending) return EBUSY;
  return deleteOnHost(*node, path);
}

DomainReplica::Errno DomainReplica::removeDirectory(const std::string& path) {
  if (path == "/") return EBUSY;
  auto node = resolve(path);
  if (!node) return node.error();
  if (!node->isDir) return ENOTDIR;
  // The host deletes a folder with everything in it; rmdir must not, so look at the folder as it is now.
  if (const Errno e = enumerateFolder(path, node->listed); e != 0) return e;
  {
    std::lock_guard guard(lock_);
    if (!nodes_[path].children.empty()) return ENOTEMPTY;
  }
  return deleteOnHost(*node, path);
}

DomainReplica::Errno DomainReplica::rename(const std::string& from, const std::string& to, unsigned flags) {
  if (flags & RENAME_EXCHANGE) return EINVAL;
  if (from == "/" || to == "/") return EBUSY;
  const std::string name = nameOf(to);
  if (unusableName(name)) return EINVAL;
  if (to.starts_with(from + "/")) return EINVAL;
  auto source = resolve(from);
  if (!source) return source.error();
  if (source->pending) return EBUSY;
  auto parent = resolve(parentOf(to));
  if (!parent) return parent.error();
  if (!parent->isDir) return ENOTDIR;
  if (from == to) return 0;
  if (auto target = resolve(to); target) {
    if (flags & RENAME_NOREPLACE) return EEXIST;
    if (target->pending) return EBUSY;
    if (target->isDir && !source->isDir) return EISDIR;
    if (!target->isDir && source->isDir) return ENOTDIR;
    if (target->isDir) {
      if (const Errno e = enumerateFolder(to, target->listed); e != 0) return e;
      std::lock_guard guard(lock_);
      if (!nodes_[to].children.empty()) return ENOTEMPTY;
    }
  } else if (target.error() != ENOENT) {
    return target.error();
  }
  Errno failure = 0;
  auto result = wait<std::expected<ItemPointer, FileProviderError>>(
      nullptr,
      [&](std::function<void(std::expected<ItemPointer, FileProviderError>)> done) {
        extension_->modifyItem(source->id, {parent->id, name, std::nullopt}, source->version,
                               field::filename | field::parentItemIdentifier, std::nullopt, std::move(done));
      },
      failure);
  if (!result) return failure;
  if (!*result) return errnoOf(result->error());
  {
    std::lock_guard guard(lock_);
    removeLocked(from);
    removeLocked(to);
    upsertLocked(***result);
    // Open files follow the item to its new name.
    for (auto& [number, handle] : handles_) {
      if (handle.path == from) {
        handle.path = to;
        handle.id = (**result)->itemIdentifier();
      } else if (handle.path.starts_with(from + "/")) {
        handle.path = to + handle.path.substr(from.size());
        handle.id = ItemIdentifier{};  // unknown until the folder is listed again
      }
    }
  }
  if (options_.requestSync) options_.requestSync();
  return 0;
}

void DomainReplica::syncWorkingSet() {
  std::lock_guard serial(syncLock_);
  auto enumerator = extension_->enumerator(ItemIdentifier::workingSet());
  if (!enumerator) return;
  for (;;) {
    std::optional<SyncAnchor> anchor;
    {
      std::lock_guard guard(lock_);
      anchor = workingSetAnchor_;
    }
    Errno failure = 0;
    auto result = wait<ChangesResult>(
        nullptr,
        [&](std::function<void(ChangesResult)> done) {
          (*enumerator)
              ->enumerateChanges(std::make_shared<CollectChanges>(std::move(done)),
                                 anchor.value_or(SyncAnchor{}));
        },
        failure);
    if (!result || result->error) return;
    std::lock_guard guard(lock_);
    for (const auto& item : result->updated) upsertLocked(*item);
    for (const auto& gone : result->deleted) {
      if (auto path = pathOfLocked(gone)) removeLocked(*path);
    }
    workingSetAnchor_ = result->anchor;
    if (!result->moreComing) return;
  }
}

DomainReplica::MaterializedView DomainReplica::materializedItems() {
  std::lock_guard guard(lock_);
  MaterializedView view;
  view.generation = generation_;
  for (const auto& [path, node] : nodes_) {
    if (node.pending) continue;
    if ((node.isDir && node.listed) || (!node.isDir && cache_.contains(node.id))) view.items.push_back(node);
  }
  return view;
}

std::optional<std::pair<std::vector<DomainReplica::Node>, std::vector<ItemIdentifier>>>
DomainReplica::materializedChanges(std::uint64_t since, std::uint64_t& reached) {
  std::lock_guard guard(lock_);
  if (since < logStart_ || since > generation_) return std::nullopt;
  std::map<ItemIdentifier, bool> last;
  for (const auto& [g, id, deleted] : log_) {
    if (g > since) last[id] = deleted;
  }
  std::vector<Node> updated;
  std::vector<ItemIdentifier> deleted;
  for (const auto& [id, gone] : last) {
    const auto path = pathOfLocked(id);
    const Node* node = path ? &nodes_[*path] : nullptr;
    const bool present = node && ((node->isDir && node->listed) || (!node->isDir && cache_.contains(id)));
    if (present)
      updated.push_back(*node);
    else
      deleted.push_back(id);
  }
  reached = generation_;
  return std::make_pair(std::move(updated), std::move(deleted));
}

}  // namespace quarro::platform::fileprovider
