// Writing files: staging files written in place, uploaded when closed over the version they started from,
// and then linked into the cache as the copy of what is on the host. A file written from empty is sent
// while it is written, as long as it is written in order; anything else leaves it to the upload at close.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "DomainReplica.hpp"
#include "Download.hpp"
#include "ExtensionCalls.hpp"
#include "HostLog.hpp"
#include "ReplicaPaths.hpp"
#include "quarro/platform/fileprovider/ContentType.hpp"

namespace quarro::platform::fileprovider {

namespace fs = std::filesystem;

struct StreamedUpload {
  std::shared_ptr<GrowingContents> contents;
  // Under the replica's lock: the bytes that came in order from the start, and whether the stream ended.
  std::uint64_t written = 0;
  bool ended = false;
  std::mutex lock;
  std::condition_variable answered;
  std::shared_ptr<Progress> progress;
  std::optional<std::expected<ItemPointer, FileProviderError>> answer;
};

std::expected<std::uint64_t, DomainReplica::Errno> DomainReplica::create(const std::string& path) {
  const std::string name = replicapath::nameOf(path);
  if (replicapath::unusableName(name)) return std::unexpected(EINVAL);
  if (name.size() > kMaxNameBytes) return std::unexpected(ENAMETOOLONG);
  if (auto parent = ensureListed(replicapath::parentOf(path)); !parent)
    return std::unexpected(parent.error());
  settleStreams(path);
  std::string staging = (options_.stateFolder / "staging" / "new-XXXXXX").string();
  const int fd = ::mkostemp(staging.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  std::shared_ptr<OpenFile> file;
  std::uint64_t number = 0;
  ItemIdentifier parentId;
  {
    std::lock_guard guard(lock_);
    if (nodes_.contains(path)) {
      ::close(fd);
      ::unlink(staging.c_str());
      return std::unexpected(EEXIST);
    }
    Node node;
    node.pending = true;
    node.mtime = options_.clock->wallNow();
    nodes_[path] = node;
    const std::string parentPath = replicapath::parentOf(path);
    parentId = nodes_[parentPath].id(parentPath);
    markChangedLocked(path);
    // A name removed while open is forgotten by the open file, so one found here is not this file's.
    openFiles_.erase(path);
    file = openFileLocked(path);
    file->fd = fd;
    file->staging = staging;
    file->dirty = true;  // an empty new file is created on the host too
    file->isNew = true;
    markDirtyLocked(*file);
    file->handles = 1;
    file->writers = 1;
    Handle handle;
    handle.file = file;
    handle.writable = true;
    number = nextHandle_++;
    handles_[number] = std::move(handle);
  }
  startStream(file, {parentId, name, contentType::forFileName(name)}, std::nullopt, {});
  return number;
}

void DomainReplica::startStream(const std::shared_ptr<OpenFile>& file, const ItemTemplate& itemTemplate,
                                const std::optional<ItemIdentifier>& identifier,
                                const ItemVersion& baseVersion) {
  auto stream = std::make_shared<StreamedUpload>();
  {
    std::lock_guard guard(lock_);
    if (file->handles == 0 || file->removed || file->stream || streams_ >= kMaxStreams) return;
    ++streams_;
    stream->contents = std::make_shared<GrowingContents>(file->staging);
    file->stream = stream;
  }
  std::weak_ptr<DomainReplica> self = weak_from_this();
  auto progress =
      extension_->writeContents(itemTemplate, identifier, baseVersion, stream->contents,
                                [self, stream](std::expected<ItemPointer, FileProviderError> result) {
                                  if (auto replica = self.lock()) {
                                    std::lock_guard guard(replica->lock_);
                                    --replica->streams_;
                                  }
                                  std::lock_guard guard(stream->lock);
                                  stream->answer.emplace(std::move(result));
                                  stream->answered.notify_all();
                                });
  std::lock_guard guard(stream->lock);
  stream->progress = std::move(progress);
}

void DomainReplica::giveUpStreamLocked(OpenFile& file) {
  if (!file.stream) return;
  if (!file.stream->ended) {
    file.stream->ended = true;
    file.stream->contents->giveUp();
    for (auto it = givenUp_.begin(); it != givenUp_.end();) {
      std::lock_guard inner(it->second->lock);
      it = it->second->answer ? givenUp_.erase(it) : std::next(it);
    }
    givenUp_.emplace(file.path, file.stream);
  }
  file.stream.reset();
}

void DomainReplica::settleStreams(const std::string& path, bool giveUp) {
  std::vector<std::shared_ptr<StreamedUpload>> streams;
  {
    std::lock_guard guard(lock_);
    const std::string below = path + "/";
    for (auto it = openFiles_.lower_bound(path); it != openFiles_.end(); ++it) {
      if (it->first != path && !it->first.starts_with(below)) {
        if (it->first > below) break;
        continue;
      }
      if (giveUp) giveUpStreamLocked(*it->second);
    }
    for (auto it = givenUp_.lower_bound(path); it != givenUp_.end(); ++it) {
      if (it->first != path && !it->first.starts_with(below)) {
        if (it->first > below) break;
        continue;
      }
      streams.push_back(it->second);
    }
  }
  for (const auto& stream : streams) {
    std::unique_lock guard(stream->lock);
    const auto since = options_.clock->now();
    while (!stream->answer && options_.clock->now() - since < options_.stallLimit && !interrupted())
      stream->answered.wait_for(guard, std::chrono::milliseconds(50));
  }
}

std::optional<ItemPointer> DomainReplica::finishStream(const std::shared_ptr<OpenFile>& file,
                                                       Errno& failure) {
  std::shared_ptr<StreamedUpload> stream;
  std::string path;
  {
    std::lock_guard guard(lock_);
    if (!file->stream) return std::nullopt;
    // Used up whatever happens: what is written later goes with the next close.
    stream = std::move(file->stream);
    path = file->path;
    stream->ended = true;
    struct stat st {};
    if (::fstat(file->fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) == stream->written) {
      stream->contents->finish(stream->written);
    } else {
      stream->contents->giveUp();
    }
  }
  std::unique_lock guard(stream->lock);
  std::int64_t units = -1;
  auto lastMove = options_.clock->now();
  while (!stream->answer) {
    stream->answered.wait_for(guard, std::chrono::milliseconds(50));
    if (stream->answer) break;
    if (stream->progress) {
      // Once every byte is sent, what is left (the host's answer) is the client's to time.
      const std::int64_t now = stream->progress->completedUnitCount();
      const std::int64_t total = stream->progress->totalUnitCount();
      if (now != units || (total > 0 && now >= total)) {
        units = now;
        lastMove = options_.clock->now();
      }
    }
    const bool stalled = options_.clock->now() - lastMove >= options_.stallLimit;
    if (stalled || interrupted()) {
      auto progress = stream->progress;
      guard.unlock();
      if (progress) progress->cancel();
      failure = stalled ? ETIMEDOUT : EINTR;
      return std::nullopt;
    }
  }
  if (*stream->answer) return **stream->answer;
  if (!stream->answer->error().is(FileProviderError::kPosixDomain, ENOTSUP)) {
    hostLog().warning("{} is sent again whole: sending it as it was written failed ({})", path,
                      stream->answer->error().localizedDescription());
  }
  return std::nullopt;
}

std::expected<int, DomainReplica::Errno> DomainReplica::beginWrite(std::uint64_t number) {
  std::lock_guard guard(lock_);
  auto it = handles_.find(number);
  if (it == handles_.end() || !it->second.writable) return std::unexpected(EBADF);
  it->second.closing = false;
  OpenFile& file = *it->second.file;
  // The cached copy is this very file: it stops being a copy of the host's version now.
  if (file.sharedWithCache) {
    file.sharedWithCache = false;
    if (cache_.contains(file.id)) {
      cache_.invalidate(file.id);
      if (auto node = nodes_.find(file.path); node != nodes_.end())
        noteMaterializedLocked(node->second.id(node->first), true);
    }
  }
  file.dirty = true;
  markDirtyLocked(file);
  return file.fd;
}

void DomainReplica::endWrite(std::uint64_t number, off_t offset, std::size_t written) {
  std::lock_guard guard(lock_);
  auto it = handles_.find(number);
  if (it == handles_.end()) return;
  OpenFile& file = *it->second.file;
  ++file.writes;
  if (auto& stream = file.stream; stream && written > 0) {
    if (static_cast<std::uint64_t>(offset) == stream->written) {
      stream->written += written;
      stream->contents->grew(stream->written);
    } else {
      // Bytes already sent may have changed: only the upload at close can send the file as it is.
      giveUpStreamLocked(file);
    }
  }
  if (auto node = nodes_.find(file.path); node != nodes_.end()) {
    node->second.size =
        std::max<std::uint64_t>(node->second.size, static_cast<std::uint64_t>(offset) + written);
    node->second.mtime = options_.clock->wallNow();
    markChangedLocked(file.path);
  }
}

std::expected<std::size_t, DomainReplica::Errno> DomainReplica::write(std::uint64_t number,
                                                                      const char* buffer, std::size_t size,
                                                                      off_t offset) {
  auto fd = beginWrite(number);
  if (!fd) return std::unexpected(fd.error());
  const ssize_t n = ::pwrite(*fd, buffer, size, offset);
  if (n < 0) return std::unexpected(errno);
  endWrite(number, offset, static_cast<std::size_t>(n));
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
  it->second.closing = false;
  OpenFile& file = *it->second.file;
  if (file.sharedWithCache) {
    file.sharedWithCache = false;
    cache_.invalidate(file.id);
  }
  if (file.stream && static_cast<std::uint64_t>(size) != file.stream->written) giveUpStreamLocked(file);
  if (::ftruncate(file.fd, size) != 0) return errno;
  file.dirty = true;
  ++file.writes;
  markDirtyLocked(file);
  if (auto node = nodes_.find(file.path); node != nodes_.end()) {
    node->second.size = static_cast<std::uint64_t>(size);
    markChangedLocked(file.path);
  }
  return 0;
}

DomainReplica::Errno DomainReplica::fsync(std::uint64_t number) {
  int fd = -1;
  {
    std::lock_guard guard(lock_);
    auto it = handles_.find(number);
    if (it == handles_.end()) return EBADF;
    if (!it->second.writable) return 0;
    fd = it->second.file->fd;
  }
  return ::fdatasync(fd) == 0 ? 0 : errno;
}

DomainReplica::Errno DomainReplica::flush(std::uint64_t number) {
  std::shared_ptr<OpenFile> file;
  {
    std::lock_guard guard(lock_);
    auto it = handles_.find(number);
    if (it == handles_.end()) return EBADF;
    if (!it->second.writable) return 0;
    it->second.closing = true;
    file = it->second.file;
    if (!file->dirty || file->removed) return 0;
    // A descriptor that still writes it closes last and sends it then.
    for (const auto& [other, handle] : handles_) {
      if (other != number && handle.file == file && handle.writable && !handle.closing) return 0;
    }
  }
  return upload(file);
}

DomainReplica::Errno DomainReplica::upload(const std::shared_ptr<OpenFile>& file) {
  std::string path;
  {
    std::unique_lock guard(lock_);
    // A close during another close's upload sends over the version that upload makes, never beside it.
    uploaded_.wait(guard, [&] { return !file->uploading; });
    if (!file->dirty || file->removed) return 0;  // the upload that ended took every write
    file->uploading = true;
    path = file->path;
  }
  settleStreams(path, false);
  const Errno e = uploadNow(file);
  {
    std::lock_guard guard(lock_);
    file->uploading = false;
  }
  uploaded_.notify_all();
  return e;
}

void DomainReplica::showHostVersion(const std::shared_ptr<OpenFile>& file) {
  std::string path;
  ItemIdentifier id;
  ItemVersion base;
  {
    std::lock_guard guard(lock_);
    if (file->isNew || file->removed || file->id.rawValue.empty()) return;
    path = file->path;
    id = file->id;
    base = file->baseVersion;
  }
  Errno failure = 0;
  auto answer = wait<std::expected<ItemPointer, FileProviderError>>(
      [&](std::function<void(std::expected<ItemPointer, FileProviderError>)> done) {
        return extension_->item(id, std::move(done));
      },
      failure);
  if (!answer || !*answer)
    hostLog().warning("the host's version of {} is not known ({}); the one it was opened at is shown", path,
                      answer ? answer->error().localizedDescription() : std::string(std::strerror(failure)));
  std::lock_guard guard(lock_);
  auto node = nodes_.find(path);
  if (node == nodes_.end() || !node->second.is(id, path)) return;
  if (answer && *answer) {
    upsertLocked(***answer, UINT64_MAX);
    return;
  }
  // Without the host's answer: the version it was opened at, as far as this computer still has it.
  struct stat st {};
  if (auto cached = cache_.find(id, base); cached && ::stat(cached->c_str(), &st) == 0) {
    node->second.size = static_cast<std::uint64_t>(st.st_size);
    if (changed_) changed_(path);
  }
}

DomainReplica::Errno DomainReplica::uploadNow(const std::shared_ptr<OpenFile>& file) {
  std::string path;
  ItemIdentifier id;
  ItemVersion baseVersion;
  bool isNew = false;
  std::uint64_t writes = 0;
  fs::path staging;
  ItemIdentifier parentId;
  bool folderKnown = false;
  {
    std::lock_guard guard(lock_);
    path = file->path;
    id = file->id;
    baseVersion = file->baseVersion;
    isNew = file->isNew;
    writes = file->writes;
    staging = file->staging;
    file->tried = writes;
    if (auto parent = nodes_.find(replicapath::parentOf(path)); parent != nodes_.end()) {
      parentId = parent->second.id(parent->first);
      folderKnown = true;
    }
  }
  const std::string name = replicapath::nameOf(path);
  // Its folder went away meanwhile: there is nowhere to send it, and what was written is kept.
  Errno failure = folderKnown ? 0 : ENOENT;
  if (!isNew && id.rawValue.empty()) {
    // It moved with its folder: the item is looked up where it is now.
    if (auto node = resolve(path); node && !node->pending) {
      id = node->id;
    } else {
      failure = node ? ENOENT : node.error();
    }
  }
  std::optional<std::expected<ItemPointer, FileProviderError>> result;
  if (failure == 0) {
    if (auto streamed = finishStream(file, failure)) result.emplace(std::move(*streamed));
  }
  if (!result && failure == 0) {
    result = wait<std::expected<ItemPointer, FileProviderError>>(
        [&](std::function<void(std::expected<ItemPointer, FileProviderError>)> done) {
          if (isNew) {
            return extension_->createItem({parentId, name, contentType::forFileName(name)}, staging, 0,
                                          std::move(done));
          }
          return extension_->modifyItem(id, {parentId, name, std::nullopt}, baseVersion, field::contents,
                                        staging, std::move(done));
        },
        failure);
  }
  if (result && !*result) {
    failure = errnoOf(result->error());
    if (result->error().isFileProvider(FileProviderError::cannotSynchronize)) {
      hostLog().warning("{} changed on the host since it was opened; not overwritten", path);
    } else if (result->error().isFileProvider(FileProviderError::filenameCollision)) {
      hostLog().warning("{} appeared on the host meanwhile; not overwritten", path);
      failure = EIO;
    }
  }
  if (failure != 0) {
    // Nothing the user wrote is lost: the staging file stays where the log line says.
    {
      std::lock_guard guard(lock_);
      keepUnsent(*file);
    }
    showHostVersion(file);
    return failure;
  }
  const ItemPointer item = **result;
  // What was uploaded becomes the cached copy without copying it: the cache gets a second name for it,
  // named after the staging file, which no other file open here has. No file is made for the name: a
  // file made and removed for each of thousands of small files costs ext4 a longer search for a free
  // inode with each one.
  const std::string cached = (cache_.temporaryFolder() / ("upload-" + staging.filename().string())).string();
  bool linked = ::link(staging.c_str(), cached.c_str()) == 0;
  if (!linked && errno == EEXIST)
    linked = ::unlink(cached.c_str()) == 0 && ::link(staging.c_str(), cached.c_str()) == 0;
  std::lock_guard guard(lock_);
  // What stood for it until the host had it gives way to what the host answered.
  if (auto node = nodes_.find(path); node != nodes_.end() && node->second.pending) removeLocked(path);
  upsertLocked(*item, UINT64_MAX);
  const auto at = pathOfLocked(item->itemIdentifier());
  // Still open, it may have grown since the bytes were sent: its size is what an append starts from.
  struct stat st {};
  if (at && ::fstat(file->fd, &st) == 0) nodes_[*at].size = static_cast<std::uint64_t>(st.st_size);
  if (at) markChangedLocked(*at);
  file->id = item->itemIdentifier();
  file->baseVersion = item->itemVersion();
  file->isNew = false;
  // Writes that came in while it was being sent are still to be sent.
  const bool unchangedSince = file->writes == writes;
  if (unchangedSince) {
    file->dirty = false;
    forgetRecordLocked(*file);
  }
  file->sharedWithCache = unchangedSince && linked;
  if (linked && unchangedSince && cache_.insert(item->itemIdentifier(), item->itemVersion(), cached)) {
    if (at) noteMaterializedLocked(item->itemIdentifier(), false);
  } else if (linked) {
    ::unlink(cached.c_str());
  }
  if (options_.requestSync) options_.requestSync();
  return 0;
}

void DomainReplica::release(std::uint64_t number) {
  std::shared_ptr<Download> download;
  std::shared_ptr<OpenFile> file;
  {
    std::lock_guard guard(lock_);
    auto it = handles_.find(number);
    if (it == handles_.end()) return;
    Handle& handle = it->second;
    file = handle.file;
    if (handle.fd >= 0) ::close(handle.fd);
    download = std::move(handle.download);
    --file->handles;
    if (handle.writable) --file->writers;
    handles_.erase(it);
  }
  if (download) leaveDownload(download);
  // Written after the last close looked at it (through a mapping, or by a writer that closed at the same
  // time): sent now rather than dropped.
  bool send = false;
  {
    std::lock_guard guard(lock_);
    send =
        file->writers == 0 && file->fd >= 0 && file->dirty && !file->removed && file->writes != file->tried;
  }
  if (send) upload(file);
  std::lock_guard guard(lock_);
  if (file->handles > 0) return;
  giveUpStreamLocked(*file);
  forgetRecordLocked(*file);
  if (file->fd >= 0) ::close(file->fd);
  file->fd = -1;
  if (!file->staging.empty()) ::unlink(file->staging.c_str());
  if (auto open = openFiles_.find(file->path); open != openFiles_.end() && open->second == file)
    openFiles_.erase(open);
  // A file the host never took leaves the folder; one that was to replace an item there gives it back.
  if (auto node = nodes_.find(file->path); !file->removed && node != nodes_.end() && node->second.pending) {
    if (file->isNew) {
      removeLocked(file->path);
    } else {
      node->second.pending = false;
    }
  }
}

}  // namespace quarro::platform::fileprovider
