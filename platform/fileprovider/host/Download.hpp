// One file's download, shared by every handle that reads it: the bytes land in the extension's destination
// file, which readers read as far as it has arrived, and which becomes the cached copy once complete.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "quarro/platform/fileprovider/Item.hpp"
#include "quarro/platform/fileprovider/Progress.hpp"

namespace quarro::platform::fileprovider {

class Download {
 public:
  Download(ItemIdentifier id, ItemVersion version, std::uint64_t expectedSize)
      : id(std::move(id)), version(std::move(version)), expectedSize(expectedSize) {}
  ~Download() {
    if (fd >= 0) ::close(fd);
  }
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;

  const ItemIdentifier id;
  const ItemVersion version;
  const std::uint64_t expectedSize;

  std::mutex lock;  // guards everything below; never held while calling the extension
  std::condition_variable changed;
  std::shared_ptr<Progress> progress;
  int fd = -1;  // reads the destination from its first byte; handed out once finished, and then stays valid
  int reading = 0;            // reads of it under way while it is not finished
  std::uint64_t arrived = 0;  // bytes of the destination that are written
  bool finished = false;
  std::optional<ItemVersion> fetchedVersion;  // the version the bytes turned out to be
  int error = 0;                              // errno of a failed download
  bool retriedAfterFullDisk = false;
  int users = 0;            // handles reading it
  std::uint64_t since = 0;  // the replica's last local change when the download began

  // Whether the bytes below `until` are there to read. A read past the listed size needs no more than the
  // listed size: a small file is read once its bytes are in, not once the download is put away.
  bool holdsLocked(std::uint64_t until) const {
    return fd >= 0 && arrived >= std::min(until, std::max<std::uint64_t>(expectedSize, 1));
  }

  // Takes in what the progress says: where the bytes land and how many did. Called with `lock` held;
  // whether more bytes are there to read than before (the file alone, still empty, gives a reader nothing).
  bool refreshLocked() {
    if (!progress || finished) return false;
    if (fd < 0) {
      if (auto file = progress->fileUrl()) fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0 || progress->fileOperationKind() != Progress::FileOperation::downloading) return false;
    const std::int64_t units = progress->completedUnitCount();
    if (units <= 0 || static_cast<std::uint64_t>(units) <= arrived) return false;
    arrived = static_cast<std::uint64_t>(units);
    return true;
  }
};

}  // namespace quarro::platform::fileprovider
