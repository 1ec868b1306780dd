// Opening and reading files: one download per file version shared by every reader, read as far as its
// bytes arrived, moved into the cache when complete; a full cache disk is emptied once before "no space".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "DomainReplica.hpp"
#include "Download.hpp"
#include "ExtensionCalls.hpp"
#include "HostLog.hpp"
#include "ReplicaPaths.hpp"

namespace quarro::platform::fileprovider {

namespace fs = std::filesystem;

namespace {

// Copies a whole file between descriptors in the kernel.
bool copyAll(int from, int to) {
  struct stat st {};
  if (::fstat(from, &st) != 0) return false;
  off_t in = 0;
  off_t out = 0;
  while (in < st.st_size) {
    const ssize_t n = ::copy_file_range(from, &in, to, &out, static_cast<std::size_t>(st.st_size - in), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
  }
  return true;
}

}  // namespace

std::shared_ptr<Download> DomainReplica::joinDownload(const ItemState& node) {
  std::shared_ptr<Download> download;
  {
    std::lock_guard guard(lock_);
    if (auto it = downloads_.find(node.id); it != downloads_.end() && it->second->version == node.version) {
      std::lock_guard inner(it->second->lock);
      const bool given_up = it->second->progress && it->second->progress->isCancelled();
      if (!given_up && (!it->second->finished || it->second->error == 0)) {
        ++it->second->users;
        return it->second;
      }
    }
    download = std::make_shared<Download>(node.id, node.version, node.size);
    download->users = 1;
    download->since = localChanges_;
    downloads_[node.id] = download;
  }
  // What is on its way counts against the cache's budget as much as what is kept.
  cache_.makeRoom(node.size);
  startFetch(download);
  return download;
}

void DomainReplica::startFetch(const std::shared_ptr<Download>& download) {
  std::weak_ptr<DomainReplica> self = weak_from_this();
  auto progress =
      extension_->fetchContents(download->id, download->version,
                                [self, download](std::expected<FetchedContents, FileProviderError> result) {
                                  if (auto replica = self.lock()) {
                                    replica->fetched(download, std::move(result));
                                  } else if (result) {
                                    ::unlink(result->location.c_str());
                                  }
                                });
  if (!progress) return;
  std::weak_ptr<Download> weak = download;
  // Readers wake only for bytes they may read: the progress changes several times before the first.
  progress->setObserver([weak] {
    if (auto d = weak.lock()) {
      std::lock_guard guard(d->lock);
      if (d->refreshLocked()) d->changed.notify_all();
    }
  });
  std::lock_guard guard(download->lock);
  if (!download->finished) download->progress = progress;
  download->refreshLocked();
  download->changed.notify_all();
}

void DomainReplica::fetched(const std::shared_ptr<Download>& download,
                            std::expected<FetchedContents, FileProviderError> result) {
  if (!result) {
    const Errno e = errnoOf(result.error());
    bool retry = false;
    {
      std::unique_lock guard(download->lock);
      retry = e == ENOSPC && !download->retriedAfterFullDisk && download->users > 0 &&
              !(download->progress && download->progress->isCancelled());
      if (retry) {
        // The disk holding the cache is full: what the cache keeps goes, and the download starts again.
        // The first attempt's partial file goes too, once the reads under way are done with it, so the
        // second one has the whole disk.
        download->retriedAfterFullDisk = true;
        download->changed.wait(guard, [&] { return download->reading == 0; });
        if (download->fd >= 0) ::close(download->fd);
        download->fd = -1;
        download->arrived = 0;
        download->progress.reset();
      }
    }
    if (retry) {
      const std::uint64_t freed = cache_.evictAll();
      hostLog().warning("the cache's disk is full; dropped {} cached bytes", freed);
      startFetch(download);
      return;
    }
    std::lock_guard guard(lock_);
    if (auto it = downloads_.find(download->id); it != downloads_.end() && it->second == download)
      downloads_.erase(it);
    std::lock_guard inner(download->lock);
    download->finished = true;
    if (download->error == 0) download->error = e;
    download->changed.notify_all();
    return;
  }
  const FetchedContents& got = *result;
  // The file goes into the cache before the locks are taken, which the next open and this file's reads
  // wait on: a rename and a stat may wait on the disk. Its descriptor is held first, so the bytes stay
  // readable whatever the cache does with the name; until the download is finished nothing else closes it.
  int fd;
  {
    std::lock_guard inner(download->lock);
    if (download->fd < 0) download->fd = ::open(got.location.c_str(), O_RDONLY | O_CLOEXEC);
    fd = download->fd;
  }
  auto placed = cache_.insert(got.item->itemIdentifier(), got.item->itemVersion(), got.location);
  if (!placed) ::unlink(got.location.c_str());
  struct stat st {};
  const bool sized = fd >= 0 && ::fstat(fd, &st) == 0;
  std::lock_guard guard(lock_);
  if (auto it = downloads_.find(download->id); it != downloads_.end() && it->second == download)
    downloads_.erase(it);
  std::unique_lock inner(download->lock);
  download->finished = true;
  download->fetchedVersion = got.item->itemVersion();
  if (!sized) {
    download->error = placed ? EIO : placed.error();
  } else {
    download->arrived = static_cast<std::uint64_t>(st.st_size);
  }
  download->changed.notify_all();
  inner.unlock();
  upsertLocked(*got.item, download->since);
  if (placed) {
    if (pathOfLocked(got.item->itemIdentifier())) noteMaterializedLocked(got.item->itemIdentifier(), false);
  }
}

DomainReplica::Errno DomainReplica::awaitBytes(Download& download, std::uint64_t until) {
  std::unique_lock guard(download.lock);
  std::uint64_t seen = download.arrived;
  auto lastMove = options_.clock->now();
  for (;;) {
    download.refreshLocked();
    if (download.holdsLocked(until)) return 0;
    if (download.finished) return download.error != 0 ? download.error : 0;
    if (download.arrived != seen) {
      seen = download.arrived;
      lastMove = options_.clock->now();
    }
    const bool stalled = options_.clock->now() - lastMove >= options_.stallLimit;
    if (stalled || interrupted()) {
      auto progress = download.progress;
      if (stalled) {
        // Every reader of it learns why it ended.
        download.finished = true;
        download.error = ETIMEDOUT;
        download.changed.notify_all();
      }
      guard.unlock();
      // A stalled transfer is given up for everyone; an interrupted read only stops waiting.
      if (stalled && progress) progress->cancel();
      return stalled ? ETIMEDOUT : EINTR;
    }
    download.changed.wait_for(guard, std::chrono::milliseconds(50));
  }
}

void DomainReplica::leaveDownload(const std::shared_ptr<Download>& download) {
  std::shared_ptr<Progress> abandon;
  {
    std::lock_guard guard(download->lock);
    if (--download->users == 0 && !download->finished) abandon = download->progress;
  }
  // Nobody reads it any more: the transfer stops.
  if (abandon) abandon->cancel();
}

std::shared_ptr<DomainReplica::OpenFile> DomainReplica::openFileLocked(const std::string& path) {
  auto& file = openFiles_[path];
  if (!file) {
    file = std::make_shared<OpenFile>();
    file->path = path;
  }
  return file;
}

std::expected<std::uint64_t, DomainReplica::Errno> DomainReplica::open(const std::string& path, int flags) {
  auto node = resolve(path);
  if (!node) return std::unexpected(node.error());
  if (node->isDir) return std::unexpected(EISDIR);
  Handle handle;
  handle.writable = (flags & O_ACCMODE) != O_RDONLY;
  const bool truncating = handle.writable && (flags & O_TRUNC);

  // A file open here already has its one content: a new descriptor joins it as it is.
  auto join = [&](const std::shared_ptr<OpenFile>& file,
                  bool truncate) -> std::expected<std::uint64_t, Errno> {
    if (truncate) {
      if (::ftruncate(file->fd, 0) != 0) return std::unexpected(errno);
      giveUpStreamLocked(*file);
      if (file->sharedWithCache) {
        file->sharedWithCache = false;
        cache_.invalidate(file->id);
      }
      file->dirty = true;
      ++file->writes;
      markDirtyLocked(*file);
      if (auto it = nodes_.find(path); it != nodes_.end()) it->second.size = 0;
      markChangedLocked(path);
    }
    handle.file = file;
    ++file->handles;
    if (handle.writable) ++file->writers;
    const std::uint64_t number = nextHandle_++;
    handles_[number] = std::move(handle);
    return number;
  };
  {
    std::lock_guard guard(lock_);
    if (auto it = openFiles_.find(path); it != openFiles_.end() && it->second->fd >= 0)
      return join(it->second, truncating);
    // Closed meanwhile: the version its last upload made is the one to start from.
    if (auto it = nodes_.find(path); it != nodes_.end() && it->second.is(node->id, path))
      *node = stateLocked(path);
    if (node->pending) return std::unexpected(EBUSY);  // its creator is gone and it was never sent
  }

  int source = -1;
  std::shared_ptr<Download> download;
  if (!truncating) {
    // A listed size no file here can have is refused before anything is asked of the host.
    if (const Errno e = cache_.refusal(node->size); e != 0) return std::unexpected(e);
    if (auto cached = cache_.find(node->id, node->version))
      source = ::open(cached->c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) {
      download = joinDownload(*node);
      // A reader starts with the first bytes; a writer needs them all to start from.
      const Errno e = awaitBytes(*download, handle.writable ? UINT64_MAX : 1);
      if (e != 0) {
        leaveDownload(download);
        return std::unexpected(e);
      }
    }
  }
  if (!handle.writable) {
    if (download) {
      handle.download = download;
    } else {
      handle.fd = source;
    }
    std::lock_guard guard(lock_);
    auto file = openFileLocked(path);
    // What the first descriptor reads is the version a rename over it or its removal may replace.
    if (file->handles == 0 && file->fd < 0) {
      file->id = node->id;
      file->baseVersion = node->version;
    }
    return join(file, false);
  }
  std::string staging = (options_.stateFolder / "staging" / "write-XXXXXX").string();
  const int fd = ::mkostemp(staging.data(), O_CLOEXEC);
  if (fd < 0) {
    const Errno e = errno;
    if (source >= 0) ::close(source);
    if (download) leaveDownload(download);
    return std::unexpected(e);
  }
  int from = source;
  if (download) {
    std::lock_guard guard(download->lock);
    from = ::dup(download->fd);
  }
  const bool copied = truncating || (from >= 0 && copyAll(from, fd));
  if (from >= 0) ::close(from);
  if (!copied) {
    const Errno e = errno == ENOSPC ? ENOSPC : EIO;
    ::close(fd);
    ::unlink(staging.c_str());
    if (download) leaveDownload(download);
    return std::unexpected(e);
  }
  std::shared_ptr<OpenFile> file;
  ItemIdentifier parentId;
  std::expected<std::uint64_t, Errno> joined = std::unexpected(EIO);
  bool raced = false;
  {
    std::lock_guard guard(lock_);
    file = openFileLocked(path);
    raced = file->fd >= 0;
    if (raced) {
      // Another writer opened it meanwhile: its content is the one.
      joined = join(file, truncating);
    } else {
      file->fd = fd;
      file->staging = staging;
      file->id = node->id;
      file->baseVersion = node->version;
      // The version the bytes came from, which a download may have brought in newer.
      if (auto at = pathOfLocked(node->id); at && !truncating) {
        file->baseVersion = nodes_[*at].version();
        if (download) {
          std::lock_guard inner(download->lock);
          file->baseVersion = download->fetchedVersion.value_or(download->version);
        }
      }
      if (truncating) {
        if (auto it = nodes_.find(path); it != nodes_.end()) it->second.size = 0;
        markChangedLocked(path);
        file->dirty = true;
        ++file->writes;
        markDirtyLocked(*file);
      }
      if (auto parent = nodes_.find(replicapath::parentOf(path)); parent != nodes_.end())
        parentId = parent->second.id(parent->first);
      joined = join(file, false);
    }
  }
  if (download) leaveDownload(download);
  if (raced) {
    ::close(fd);
    ::unlink(staging.c_str());
    return joined;
  }
  if (!joined) return joined;
  const std::uint64_t number = *joined;
  // Written from empty: the upload starts with the first bytes.
  if (truncating)
    startStream(file, {parentId, replicapath::nameOf(path), std::nullopt}, node->id, node->version);
  return number;
}

std::expected<int, DomainReplica::Errno> DomainReplica::readable(std::uint64_t number, off_t offset,
                                                                 std::size_t size) {
  int fd;
  std::shared_ptr<Download> download;
  {
    std::lock_guard guard(lock_);
    auto it = handles_.find(number);
    if (it == handles_.end()) return std::unexpected(EBADF);
    // Once anything may write the file, every descriptor reads what was written.
    if (it->second.file && it->second.file->fd >= 0) return it->second.file->fd;
    fd = it->second.fd;
    download = it->second.download;
  }
  if (!download) return fd;
  // Bytes below what arrived are written for good; once finished the file is whole.
  if (const Errno e = awaitBytes(*download, static_cast<std::uint64_t>(offset) + size); e != 0)
    return std::unexpected(e);
  std::lock_guard guard(download->lock);
  // What is still arriving may be started again into another file, so it is only read through read().
  return download->finished ? download->fd : -1;
}

std::expected<std::size_t, DomainReplica::Errno> DomainReplica::read(std::uint64_t number, char* buffer,
                                                                     std::size_t size, off_t offset) {
  auto fd = readable(number, offset, size);
  if (!fd) return std::unexpected(fd.error());
  if (*fd >= 0) {
    const ssize_t n = ::pread(*fd, buffer, size, offset);
    if (n < 0) return std::unexpected(errno);
    return static_cast<std::size_t>(n);
  }
  std::shared_ptr<Download> download;
  {
    std::lock_guard guard(lock_);
    auto it = handles_.find(number);
    if (it == handles_.end()) return std::unexpected(EBADF);
    download = it->second.download;
  }
  const std::uint64_t until = static_cast<std::uint64_t>(offset) + size;
  int from = -1;
  for (;;) {
    {
      std::lock_guard guard(download->lock);
      if (download->holdsLocked(until) || (download->fd >= 0 && download->finished)) {
        from = download->fd;
        ++download->reading;
        break;
      }
      if (download->finished) return std::unexpected(download->error != 0 ? download->error : EIO);
    }
    // Started again meanwhile: its bytes are waited for as any read waits.
    if (const Errno e = awaitBytes(*download, until); e != 0) return std::unexpected(e);
  }
  const ssize_t n = ::pread(from, buffer, size, offset);
  const Errno e = errno;
  {
    std::lock_guard guard(download->lock);
    --download->reading;
    download->changed.notify_all();
  }
  if (n < 0) return std::unexpected(e);
  return static_cast<std::size_t>(n);
}

}  // namespace quarro::platform::fileprovider
