// Shows a domain's replica as a FUSE file system at a folder of this user (never allow_other), serving every
// file operation from the replica on libfuse's worker threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "DomainReplica.hpp"

struct fuse;

namespace quarro::platform::fileprovider {

class FuseMount {
 public:
  explicit FuseMount(std::shared_ptr<DomainReplica> replica) : replica_(std::move(replica)) {}
  ~FuseMount();
  FuseMount(const FuseMount&) = delete;
  FuseMount& operator=(const FuseMount&) = delete;

  std::expected<void, std::string> mount(const std::filesystem::path& mountPoint);
  // Serves until stop() or a termination signal; then unmounts.
  int run();
  // Safe from any thread: ends run() and detaches the mount.
  void stop();
  const std::filesystem::path& mountPoint() const { return mountPoint_; }

  // Takes down a mount left behind by a host that died (the folder then answers ENOTCONN).
  static void detach(const std::filesystem::path& mountPoint);
  // True when the folder is the root of a mounted file system.
  static bool isMountPoint(const std::filesystem::path& folder);
  // Folders opened through any mount of this process and not yet released: the kernel sends a close's
  // release on its own time, and a mount stopped before it arrives never sees it.
  static std::size_t foldersOpen() noexcept;

 private:
  // Drops what the kernel keeps of paths the replica learnt are changed, on a thread of its own: the kernel
  // may wait on a file operation that waits on the replica.
  void invalidate();

  std::shared_ptr<DomainReplica> replica_;
  std::mutex invalidLock_;
  std::condition_variable invalidReady_;
  std::set<std::string> invalid_;
  bool invalidatorStopping_ = false;
  std::thread invalidator_;
  std::filesystem::path mountPoint_;
  struct fuse* fuse_ = nullptr;
  bool mounted_ = false;
  std::atomic<bool> stopping_{false};
};

// Whether libfuse says the file operation served on this thread was interrupted.
bool fuseRequestInterrupted();

}  // namespace quarro::platform::fileprovider
