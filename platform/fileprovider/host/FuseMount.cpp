// libfuse3 high-level operations over the replica. Lookups are answered from the replica, which is in
// memory; the kernel keeps entries and attributes until the host drops them.
#define FUSE_USE_VERSION 35
#include "FuseMount.hpp"

#include <fcntl.h>
#include <fuse.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "HeapRelease.hpp"
#include "HostLog.hpp"
#include "quarro/platform/process/Process.hpp"

namespace quarro::platform::fileprovider {

namespace {

DomainReplica& replica() {
  return *static_cast<DomainReplica*>(fuse_get_context()->private_data);
}

// No file operation may end the host: whatever escapes one is answered EIO and said in the log.
template <typename F>
int guarded(const char* operation, F&& serve) noexcept {
  try {
    return serve();
  } catch (const std::exception& e) {
    hostLog().error("{} failed ({}); answered EIO", operation, e.what());
  } catch (...) {
    hostLog().error("{} failed; answered EIO", operation);
  }
  return -EIO;
}

void fill(struct stat* st, const ReplicaAttributes& a) {
  static const uid_t user = ::getuid();
  static const gid_t group = ::getgid();
  std::memset(st, 0, sizeof *st);
  st->st_uid = user;
  st->st_gid = group;
  if (a.isDir) {
    st->st_mode = S_IFDIR | 0700;
    st->st_nlink = 2;
  } else {
    st->st_mode = S_IFREG | 0600;
    st->st_nlink = 1;
    // A size past what off_t holds would make the whole stat fail; the largest one it holds is shown.
    const std::uint64_t size = std::min<std::uint64_t>(a.size, std::numeric_limits<off_t>::max());
    st->st_size = static_cast<off_t>(size);
    st->st_blocks = static_cast<blkcnt_t>(size / 512 + (size % 512 != 0));
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(a.mtime.time_since_epoch()).count();
  st->st_mtim.tv_sec = st->st_ctim.tv_sec = st->st_atim.tv_sec = static_cast<time_t>(seconds);
}

void* opInit(struct fuse_conn_info* conn, struct fuse_config* cfg) {
  // What the replica holds, the kernel keeps: lookups and stats (`git status`, `ls -la`) need no round trip
  // through this process. What this mount changes the kernel keeps current itself, and what the host learns
  // changed elsewhere is dropped from the kernel's cache when it learns it. A name that is not there is
  // asked again every time: a name the host learns of cannot be dropped by its path.
  cfg->entry_timeout = 3600;
  cfg->attr_timeout = 3600;
  cfg->negative_timeout = 0;
  cfg->intr = 1;
  cfg->intr_signal = SIGUSR1;
  // A file removed while open keeps a name of libfuse's making until it is closed, so its descriptors go
  // on working as on a local disk (fstat included); the host no longer has it.
  cfg->hard_remove = 0;
  if (conn->capable & FUSE_CAP_ATOMIC_O_TRUNC) conn->want |= FUSE_CAP_ATOMIC_O_TRUNC;
  // Every part of a listing carries its entries' attributes. Left to choose, the kernel asks so only for
  // the first part, and `ls -la` of a large folder then looks up each later entry one at a time.
  conn->want &= ~FUSE_CAP_READDIRPLUS_AUTO;
  // Large files move in parts of 1 MiB: each part is one round trip through the kernel.
  conn->max_write = 1u << 20;
  conn->max_readahead = 4u << 20;
  return fuse_get_context()->private_data;
}

// An open file that was removed is named by its handle alone: libfuse passes no path for it.
int opGetattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  return guarded("getattr", [&] {
    if (!path && !fi) return -ESTALE;
    auto a = path ? replica().attributes(path) : replica().attributesOf(fi->fh);
    if (!a) return -a.error();
    fill(st, *a);
    return 0;
  });
}

// An open folder serves the listing it took at its start (or at a rewind) part by part, each entry at its
// own offset: only so does libfuse hand the kernel each entry with its attributes, and `ls -la` then
// needs no lookup of its own for any of them.
struct OpenFolder {
  bool listed = false;
  std::vector<std::pair<std::string, ReplicaAttributes>> entries;
  off_t end = 0;  // the offset at which the listing last read to its end ended
};

OpenFolder& openFolder(struct fuse_file_info* fi) {
  return *reinterpret_cast<OpenFolder*>(static_cast<std::uintptr_t>(fi->fh));
}

// A listing read to its end is not kept: a reader that goes on reads a new one. A large one passed through
// several copies on its way here (the host's, the extension's); the pages they left free go back to the
// system, before the reader learns it reached the end.
void forgetListing(OpenFolder& folder) {
  const bool large = folder.entries.size() >= kLargeListing;
  if (folder.listed) folder.end = static_cast<off_t>(folder.entries.size() + 2);
  std::vector<std::pair<std::string, ReplicaAttributes>>().swap(folder.entries);
  folder.listed = false;
  if (large) giveBackFreedMemory();
}

std::atomic<std::size_t> foldersOpenNow{0};

int opOpendir(const char*, struct fuse_file_info* fi) {
  return guarded("opendir", [&] {
    fi->fh = reinterpret_cast<std::uintptr_t>(new OpenFolder);
    foldersOpenNow.fetch_add(1, std::memory_order_relaxed);
    return 0;
  });
}

int opReaddir(const char* path, void* buf, fuse_fill_dir_t filler, off_t offset, struct fuse_file_info* fi,
              enum fuse_readdir_flags) {
  return guarded("readdir", [&] {
    OpenFolder& folder = openFolder(fi);
    // Read again at its end, it still ends there.
    if (offset != 0 && !folder.listed && folder.end != 0 && offset >= folder.end) return 0;
    if (offset == 0 || !folder.listed) {
      if (!path) return -ENOENT;  // a folder removed while it was open
      auto entries = replica().list(path);
      if (!entries) return -entries.error();
      folder.entries = std::move(*entries);
      folder.listed = true;
    }
    // Offsets 1 and 2 follow "." and "..", offset n + 3 the entry n.
    const auto plus = static_cast<fuse_fill_dir_flags>(FUSE_FILL_DIR_PLUS);
    const auto none = static_cast<fuse_fill_dir_flags>(0);
    if (offset < 1 && filler(buf, ".", nullptr, 1, none) != 0) return 0;
    if (offset < 2 && filler(buf, "..", nullptr, 2, none) != 0) return 0;
    const std::size_t from = offset > 2 ? static_cast<std::size_t>(offset - 2) : 0;
    if (offset > 2 && from >= folder.entries.size()) {
      forgetListing(folder);
      return 0;
    }
    for (std::size_t i = from; i < folder.entries.size(); ++i) {
      struct stat st;
      fill(&st, folder.entries[i].second);
      if (filler(buf, folder.entries[i].first.c_str(), &st, static_cast<off_t>(i + 3), plus) != 0) break;
    }
    return 0;
  });
}

int opReleasedir(const char*, struct fuse_file_info* fi) {
  return guarded("releasedir", [&] {
    std::unique_ptr<OpenFolder> folder(&openFolder(fi));
    forgetListing(*folder);
    foldersOpenNow.fetch_sub(1, std::memory_order_relaxed);
    return 0;
  });
}

// What is written through a descriptor that cannot read goes from the writer's buffer straight to the
// staging file: a copy kept by the kernel as well would cost one more copy of every byte and as many new
// pages as the file is large while it is saved. Such a descriptor can be mapped in no way, so no program
// loses anything by it.
unsigned writeOnly(int flags) {
  return (flags & O_ACCMODE) == O_WRONLY ? 1 : 0;
}

int opOpen(const char* path, struct fuse_file_info* fi) {
  return guarded("open", [&] {
    auto h = replica().open(path, fi->flags);
    if (!h) return -h.error();
    fi->fh = *h;
    fi->direct_io = writeOnly(fi->flags);
    // A descriptor that cannot write has nothing to send at its close: the kernel need not ask.
    fi->noflush = (fi->flags & O_ACCMODE) == O_RDONLY ? 1 : 0;
    return 0;
  });
}

int opCreate(const char* path, mode_t, struct fuse_file_info* fi) {
  return guarded("create", [&] {
    auto h = replica().create(path);
    if (!h) return -h.error();
    fi->fh = *h;
    fi->direct_io = writeOnly(fi->flags);
    return 0;
  });
}

int opRead(const char*, char* buf, size_t size, off_t off, struct fuse_file_info* fi) {
  return guarded("read", [&] {
    auto n = replica().read(fi->fh, buf, size, off);
    return n ? static_cast<int>(*n) : -n.error();
  });
}

int opWrite(const char*, const char* buf, size_t size, off_t off, struct fuse_file_info* fi) {
  return guarded("write", [&] {
    auto n = replica().write(fi->fh, buf, size, off);
    return n ? static_cast<int>(*n) : -n.error();
  });
}

// Reads and writes of file contents name the file's descriptor and offset; libfuse moves the bytes.
int opReadBuf(const char*, struct fuse_bufvec** bufp, size_t size, off_t off, struct fuse_file_info* fi) {
  return guarded("read", [&] {
    auto fd = replica().readable(fi->fh, off, size);
    if (!fd) return -fd.error();
    auto* vec = static_cast<struct fuse_bufvec*>(std::malloc(sizeof(struct fuse_bufvec)));
    if (!vec) return -ENOMEM;
    *vec = FUSE_BUFVEC_INIT(size);
    if (*fd < 0) {
      // Bytes still arriving are copied while the replica knows they are read; libfuse frees the copy.
      vec->buf[0].mem = std::malloc(size);
      auto n = vec->buf[0].mem ? replica().read(fi->fh, static_cast<char*>(vec->buf[0].mem), size, off)
                               : std::unexpected(ENOMEM);
      if (!n) {
        std::free(vec->buf[0].mem);
        std::free(vec);
        return -n.error();
      }
      vec->buf[0].size = *n;
      *bufp = vec;
      return 0;
    }
    vec->buf[0].flags = static_cast<enum fuse_buf_flags>(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK);
    vec->buf[0].fd = *fd;
    vec->buf[0].pos = off;
    *bufp = vec;
    return 0;
  });
}

int opWriteBuf(const char*, struct fuse_bufvec* buf, off_t off, struct fuse_file_info* fi) {
  return guarded("write", [&] {
    auto fd = replica().beginWrite(fi->fh);
    if (!fd) return -fd.error();
    struct fuse_bufvec into = FUSE_BUFVEC_INIT(fuse_buf_size(buf));
    into.buf[0].flags = static_cast<enum fuse_buf_flags>(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK);
    into.buf[0].fd = *fd;
    into.buf[0].pos = off;
    const ssize_t n = fuse_buf_copy(&into, buf, static_cast<enum fuse_buf_copy_flags>(0));
    replica().endWrite(fi->fh, off, n > 0 ? static_cast<std::size_t>(n) : 0);
    return static_cast<int>(n);
  });
}

int opTruncate(const char* path, off_t size, struct fuse_file_info* fi) {
  return guarded("truncate", [&] {
    if (!fi && !path) return -ESTALE;
    return -replica().truncate(path ? path : std::string(), size,
                               fi ? std::optional<std::uint64_t>(fi->fh) : std::nullopt);
  });
}

// close() returns what flush returns: a failed upload reaches the program that wrote the file.
int opFlush(const char*, struct fuse_file_info* fi) {
  return guarded("flush", [&] { return -replica().flush(fi->fh); });
}

int opRelease(const char*, struct fuse_file_info* fi) {
  return guarded("release", [&] {
    replica().release(fi->fh);
    return 0;
  });
}

int opFsync(const char*, int, struct fuse_file_info* fi) {
  return guarded("fsync", [&] { return fi ? -replica().fsync(fi->fh) : 0; });
}
int opMkdir(const char* path, mode_t) {
  return guarded("mkdir", [&] { return -replica().makeDirectory(path); });
}
int opUnlink(const char* path) {
  return guarded("unlink", [&] { return -replica().unlink(path); });
}
int opRmdir(const char* path) {
  return guarded("rmdir", [&] { return -replica().removeDirectory(path); });
}
int opRename(const char* from, const char* to, unsigned int flags) {
  return guarded("rename", [&] {
    // libfuse names a removed file that is still open so; that name is this computer's alone.
    if (std::strncmp(std::strrchr(to, '/') + 1, ".fuse_hidden", 12) == 0 && flags == 0)
      return -replica().hide(from, to);
    return -replica().rename(from, to, flags);
  });
}
// Modes, owners and times are not kept by the host.
int opChmod(const char*, mode_t, struct fuse_file_info*) {
  return 0;
}
int opChown(const char*, uid_t, gid_t, struct fuse_file_info*) {
  return 0;
}
int opUtimens(const char*, const struct timespec*, struct fuse_file_info*) {
  return 0;
}

int opStatfs(const char*, struct statvfs* st) {
  return guarded("statfs", [&] {
    if (::statvfs(replica().cache().folder().c_str(), st) != 0) return -errno;
    st->f_namemax = 255;
    return 0;
  });
}

struct fuse_operations operations() {
  struct fuse_operations ops {};
  ops.init = opInit;
  ops.getattr = opGetattr;
  ops.opendir = opOpendir;
  ops.readdir = opReaddir;
  ops.releasedir = opReleasedir;
  ops.open = opOpen;
  ops.create = opCreate;
  ops.read = opRead;
  ops.write = opWrite;
  ops.read_buf = opReadBuf;
  ops.write_buf = opWriteBuf;
  ops.truncate = opTruncate;
  ops.flush = opFlush;
  ops.release = opRelease;
  ops.fsync = opFsync;
  ops.mkdir = opMkdir;
  ops.unlink = opUnlink;
  ops.rmdir = opRmdir;
  ops.rename = opRename;
  ops.chmod = opChmod;
  ops.chown = opChown;
  ops.utimens = opUtimens;
  ops.statfs = opStatfs;
  return ops;
}

}  // namespace

bool fuseRequestInterrupted() {
  return fuse_interrupted() != 0;
}

FuseMount::~FuseMount() {
  if (fuse_) {
    if (mounted_) fuse_unmount(fuse_);
    fuse_destroy(fuse_);
  }
}

std::expected<void, std::string> FuseMount::mount(const std::filesystem::path& mountPoint) {
  mountPoint_ = mountPoint;
  static const struct fuse_operations ops = operations();
  std::vector<std::string> words = {"quarro-files-host", "-o",
                                    "fsname=quarro,subtype=quarro,default_permissions"};
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  struct fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
  fuse_ = fuse_new(&args, &ops, sizeof ops, replica_.get());
  fuse_opt_free_args(&args);
  if (!fuse_) return std::unexpected("FUSE refused the mount options");
  if (fuse_mount(fuse_, mountPoint.c_str()) != 0) {
    return std::unexpected("cannot mount " + mountPoint.string() + " (is FUSE available here?)");
  }
  mounted_ = true;
  return {};
}

void FuseMount::invalidate() {
  std::unique_lock guard(invalidLock_);
  for (;;) {
    invalidReady_.wait(guard, [&] { return invalidatorStopping_ || !invalid_.empty(); });
    if (invalidatorStopping_) return;
    std::set<std::string> paths = std::move(invalid_);
    invalid_.clear();
    guard.unlock();
    // A path the kernel never looked up is not in libfuse's table (ENOENT): nothing to drop.
    for (const auto& path : paths) (void)fuse_invalidate_path(fuse_, path.c_str());
    guard.lock();
  }
}

int FuseMount::run() {
  struct fuse_session* session = fuse_get_session(fuse_);
  fuse_set_signal_handlers(session);
  invalidator_ = std::thread([this] { invalidate(); });
  replica_->onChanged([this](const std::string& path) {
    std::lock_guard guard(invalidLock_);
    invalid_.insert(path);
    invalidReady_.notify_one();
  });
  struct fuse_loop_config config {};
  config.clone_fd = 0;
  config.max_idle_threads = 10;
  const int result = fuse_loop_mt(fuse_, &config);
  replica_->onChanged({});
  {
    std::lock_guard guard(invalidLock_);
    invalidatorStopping_ = true;
  }
  invalidReady_.notify_one();
  invalidator_.join();
  fuse_remove_signal_handlers(session);
  return result;
}

void FuseMount::stop() {
  if (stopping_.exchange(true) || !fuse_) return;
  fuse_exit(fuse_);
  // The loop only sees the exit with its next request; detaching the mount ends the connection.
  detach(mountPoint_);
}

void FuseMount::detach(const std::filesystem::path& mountPoint) {
  if (::geteuid() == 0 && ::umount2(mountPoint.c_str(), MNT_DETACH) == 0) return;
  process::LaunchOptions unmount{"fusermount3", {"-u", "-z", "-q", mountPoint.string()}};
  unmount.standardInput = unmount.standardOutput = unmount.standardError = process::Stdio::inherit;
  if (auto child = process::Process::start(unmount)) (void)child->wait();
}

std::size_t FuseMount::foldersOpen() noexcept {
  return foldersOpenNow.load(std::memory_order_relaxed);
}

bool FuseMount::isMountPoint(const std::filesystem::path& folder) {
  struct stat self {
  }, parent{};
  if (::stat(folder.c_str(), &self) != 0 || ::stat(folder.parent_path().c_str(), &parent) != 0) return false;
  return self.st_dev != parent.st_dev;
}

}  // namespace quarro::platform::fileprovider
