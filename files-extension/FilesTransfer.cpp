// Downloads and uploads with clamped byte counts in the progress object and cancellation at every chunk.
#include "FilesTransfer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace quarro::files {

namespace {

using platform::fileprovider::FileProviderError;
using platform::fileprovider::Progress;
using Writer = FilesTransfer::Writer;

// How long a file being written may add nothing before its upload is given up: the server and the
// client's own watchdog would cut the idle connection soon after.
constexpr std::chrono::seconds kIdleLimit{15};

constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

std::int64_t clamp(std::uint64_t n) {
  return static_cast<std::int64_t>(std::min(n, kMax));
}
std::int64_t clampTotal(std::uint64_t n) {
  return std::max<std::int64_t>(clamp(n), 1);
}

void setUp(Progress& progress, Progress::FileOperation operation, std::uint64_t size) {
  progress.setKind(Progress::Kind::file);
  progress.setFileOperationKind(operation);
  progress.setFileTotalCount(1);
  progress.setFileCompletedCount(0);
  progress.setTotalUnitCount(clampTotal(size));
  progress.setCompletedUnitCount(0);
}

// Writes a download's bytes on a thread of its own, so the next part is read off the network while the
// disk takes the last one: done one after the other, writing took a third of the download's time. `written`
// learns of each part once it is in the file, for whoever reads the file that far. The first part is written
// at once, so a small file starts no thread.
class Appender {
 public:
  using Written = std::function<void(std::uint64_t at, std::size_t n)>;
  Appender(const Writer& write, Written written) : write_(write), written_(std::move(written)) {}
  ~Appender() {
    {
      std::lock_guard guard(lock_);
      pending_.clear();
      closing_ = true;
    }
    ready_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  Appender(const Appender&) = delete;
  Appender& operator=(const Appender&) = delete;

  // Takes bytes that belong at `at`; fails with the first write that failed.
  std::expected<void, FileProviderError> append(std::uint64_t at, const std::uint8_t* bytes, std::size_t n) {
    if (!thread_.joinable()) {
      if (!wroteOnce_) {
        wroteOnce_ = true;
        return writeNow(at, bytes, n);
      }
      try {
        thread_ = std::thread([this] { run(); });
      } catch (const std::system_error&) {
        return writeNow(at, bytes, n);  // no thread to be had: the disk waits its turn
      }
    }
    std::unique_lock guard(lock_);
    room_.wait(guard, [&] { return queued_ < kMaxQueued || failure_; });
    if (failure_) return std::unexpected(*failure_);
    Part part;
    if (!spare_.empty()) {
      part.bytes = std::move(spare_.back());
      spare_.pop_back();
    }
    part.at = at;
    part.bytes.assign(bytes, bytes + n);
    queued_ += n;
    pending_.push_back(std::move(part));
    ready_.notify_one();
    return {};
  }

  // Waits until everything taken is written.
  std::expected<void, FileProviderError> finish() {
    std::unique_lock guard(lock_);
    room_.wait(guard, [&] { return queued_ == 0 || failure_; });
    if (failure_) return std::unexpected(*failure_);
    return {};
  }

 private:
  // Bytes that may wait for the disk: enough to ride out its hiccups, little beside the file itself.
  static constexpr std::size_t kMaxQueued = 2u << 20;

  struct Part {
    std::uint64_t at = 0;
    std::vector<std::uint8_t> bytes;
  };

  std::expected<void, FileProviderError> writeNow(std::uint64_t at, const std::uint8_t* bytes,
                                                  std::size_t n) {
    if (auto done = write_(at, bytes, n); !done) {
      std::lock_guard guard(lock_);
      failure_ = done.error();
      return done;
    }
    written_(at, n);
    return {};
  }

  void run() {
    std::unique_lock guard(lock_);
    for (;;) {
      ready_.wait(guard, [&] { return !pending_.empty() || closing_; });
      if (pending_.empty()) return;
      Part part = std::move(pending_.front());
      pending_.pop_front();
      const bool failedBefore = failure_.has_value();
      guard.unlock();
      if (!failedBefore) (void)writeNow(part.at, part.bytes.data(), part.bytes.size());
      guard.lock();
      queued_ -= part.bytes.size();
      spare_.push_back(std::move(part.bytes));
      room_.notify_all();
    }
  }

  const Writer& write_;
  const Written written_;
  bool wroteOnce_ = false;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<Part> pending_;
  std::vector<std::vector<std::uint8_t>> spare_;
  std::size_t queued_ = 0;
  std::optional<FileProviderError> failure_;
  bool closing_ = false;
};

// Files from this size, with a strong tag, come in parts over two connections at once: one connection
// is bound by what one thread of the server encrypts, and a reader of the mount takes the bytes faster.
constexpr std::uint64_t kPartedFrom = 64u << 20;
constexpr std::uint64_t kPartSize = 16u << 20;
constexpr int kConnections = 2;

bool brokenInTransit(const FileProviderError& e) {
  return e.domain == bridge::QuarroDavError::kDomain && e.code == 0;
}

// Only a strong tag vouches that the bytes asked for next belong to the version already half written.
bool strongTag(const std::string& etag) {
  return !etag.empty() && !etag.starts_with("W/");
}

// Reads `length` bytes from `start` (kToEnd: the whole file) into the appender, going on from where a
// broken read stopped as long as each attempt brings bytes. Only the first read of a whole file names no
// version; every other read is of the version `etag` names.
std::expected<void, FileProviderError> fetchInto(FilesByteTransport& transport, const std::string& path,
                                                 std::uint64_t start, std::uint64_t length,
                                                 const std::string& etag, Appender& appender,
                                                 const std::function<bool()>& stop) {
  const bool whole = length == FilesByteTransport::kToEnd;
  std::uint64_t received = 0;
  for (;;) {
    const std::uint64_t before = received;
    std::optional<FileProviderError> refused;
    bool stopped = false;
    const FilesByteTransport::Sink sink = [&](const std::uint8_t* bytes, std::size_t n) {
      if (stop()) {
        stopped = true;
        return false;
      }
      if (!whole) n = static_cast<std::size_t>(std::min<std::uint64_t>(n, length - received));
      if (auto taken = appender.append(start + received, bytes, n); !taken) {
        refused = taken.error();
        return false;
      }
      received += n;
      return true;
    };
    const std::uint64_t left = whole ? FilesByteTransport::kToEnd : length - received;
    auto read = whole && received == 0 ? transport.read(path, start, left, sink)
                                       : transport.readVersion(path, start + received, left, sink, etag);
    if (refused) return std::unexpected(*refused);
    if (stopped) return std::unexpected(FileProviderError::cancelled());
    if (read) {
      if (whole || received == length) return {};
      return std::unexpected(FileProviderError::posix(EIO, "the host sent less than the file's size"));
    }
    // A write that failed meanwhile is what went wrong, whatever the transport made of it.
    if (auto written = appender.finish(); !written) return std::unexpected(written.error());
    // A broken connection (no status) after new bytes arrived: ask for the rest.
    if (!strongTag(etag) || !brokenInTransit(read.error()) || received == before)
      return std::unexpected(read.error());
  }
}

// The part of the file written without a gap from its start, as the parts come in any order. Only the parts
// under way are kept, never a table as long as the listed size says.
class WrittenPrefix {
 public:
  WrittenPrefix(std::uint64_t size, Progress& progress)
      : size_(size), parts_(size / kPartSize + (size % kPartSize != 0)), progress_(progress) {}

  void add(std::uint64_t at, std::size_t n) {
    std::lock_guard guard(lock_);
    written_[at / kPartSize] += n;
    anything_ = true;
    for (auto it = written_.find(front_); it != written_.end() && it->second == lengthOf(front_);
         it = written_.find(front_)) {
      written_.erase(it);
      ++front_;
    }
    const auto at_front = written_.find(front_);
    const std::uint64_t prefix =
        front_ == parts_ ? size_ : front_ * kPartSize + (at_front == written_.end() ? 0 : at_front->second);
    // Set under the lock, so the figure never goes back when two parts report at once.
    progress_.setCompletedUnitCount(std::min(progress_.totalUnitCount(), clamp(prefix)));
  }
  bool anything() {
    std::lock_guard guard(lock_);
    return anything_;
  }
  std::uint64_t parts() const { return parts_; }
  std::uint64_t lengthOf(std::uint64_t part) const { return std::min(kPartSize, size_ - part * kPartSize); }

 private:
  const std::uint64_t size_;
  const std::uint64_t parts_;
  std::mutex lock_;
  std::map<std::uint64_t, std::uint64_t> written_;  // part -> bytes written, for parts not yet whole
  std::uint64_t front_ = 0;
  bool anything_ = false;
  Progress& progress_;
};

// Fetches the parts in order, each connection taking the next one not yet taken. Nothing when no part
// brought a byte for want of ranges (or of the connection itself): the file is then read in one piece.
std::optional<std::expected<void, FileProviderError>> downloadInParts(const std::string& path,
                                                                      std::uint64_t size,
                                                                      FilesByteTransport& transport,
                                                                      Progress& progress, const Writer& write,
                                                                      const std::string& etag) {
  WrittenPrefix prefix(size, progress);
  std::atomic<std::uint64_t> next{0};
  std::atomic<bool> givenUp{false};
  std::mutex failureLock;
  std::optional<FileProviderError> failure;
  const auto fail = [&](FileProviderError e) {
    std::lock_guard guard(failureLock);
    if (!failure) failure = std::move(e);
    givenUp = true;
  };
  const std::function<bool()> stop = [&] { return progress.isCancelled() || givenUp; };
  const auto connection = [&] {
    Appender appender(write, [&](std::uint64_t at, std::size_t n) { prefix.add(at, n); });
    while (!givenUp) {
      const std::uint64_t part = next++;
      if (part >= prefix.parts()) break;
      if (auto got =
              fetchInto(transport, path, part * kPartSize, prefix.lengthOf(part), etag, appender, stop);
          !got) {
        fail(got.error());
        break;
      }
    }
    if (auto written = appender.finish(); !written) fail(written.error());
  };
  std::vector<std::thread> others;
  for (int i = 1; i < kConnections; ++i) {
    try {
      others.emplace_back(connection);
    } catch (const std::system_error&) {
      break;  // fewer connections take the same parts
    }
  }
  connection();
  for (auto& t : others) t.join();
  if (progress.isCancelled()) return std::unexpected(FileProviderError::cancelled());
  if (!failure) return std::expected<void, FileProviderError>{};
  if (!prefix.anything() && brokenInTransit(*failure)) return std::nullopt;
  return std::unexpected(*failure);
}

}  // namespace

FilesByteTransport::Written FilesTransfer::upload(const std::string& path,
                                                  const std::filesystem::path& source,
                                                  FilesByteTransport& transport, Progress& progress,
                                                  const bridge::QuarroDavPrecondition& precondition) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(source, ec);
  setUp(progress, Progress::FileOperation::uploading, ec ? 0 : size);
  if (progress.isCancelled()) return std::unexpected(FileProviderError::cancelled());
  const FilesByteTransport::Progress report = [&](std::uint64_t done, std::uint64_t total) {
    const std::int64_t units = clampTotal(total);
    if (units != progress.totalUnitCount()) progress.setTotalUnitCount(units);
    progress.setCompletedUnitCount(std::min(progress.totalUnitCount(), clamp(done)));
    return !progress.isCancelled();
  };
  auto sent = precondition.etag.empty() && !precondition.mustBeAbsent
                  ? transport.put(path, source, report)
                  : transport.putConditionally(path, source, report, precondition);
  if (!sent) {
    if (sent.error().isCancelled() || progress.isCancelled())
      return std::unexpected(FileProviderError::cancelled());
    return std::unexpected(sent.error());
  }
  finish(progress);
  return sent;
}

FilesByteTransport::Written FilesTransfer::uploadGrowing(
    const std::string& path, const platform::fileprovider::GrowingContents& contents,
    FilesByteTransport& transport, Progress& progress, const bridge::QuarroDavPrecondition& precondition,
    const std::function<bool()>& beforeEnd, std::string* sentHead, GivenUp givenUp) {
  setUp(progress, Progress::FileOperation::uploading, 1);
  if (progress.isCancelled()) return std::unexpected(FileProviderError::cancelled());
  const int fd = ::open(contents.file().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(FileProviderError::posix(errno));
  std::uint64_t sent = 0;
  bool gaveUp = false;
  std::optional<FileProviderError> failure;
  const std::size_t giveUp = givenUp == GivenUp::ended ? std::size_t{0} : FilesByteTransport::kGiveUp;
  const FilesByteTransport::StreamSource source = [&](std::uint8_t* buffer, std::size_t capacity) {
    const auto state = contents.waitBeyond(sent, kIdleLimit);
    if (state.givenUp || progress.isCancelled()) {
      gaveUp = true;
      return giveUp;
    }
    if (state.ready > sent) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, state.ready - sent));
      ssize_t n;
      do {
        n = ::pread(fd, buffer, want, static_cast<off_t>(sent));
      } while (n < 0 && errno == EINTR);
      if (n <= 0) {
        failure = FileProviderError::posix(n < 0 ? errno : EIO, "the file being sent became shorter");
        return giveUp;
      }
      // The file may be written over later: what went out is what a partial copy on the server holds.
      if (sentHead && sentHead->size() < kSentHeadBytes)
        sentHead->append(reinterpret_cast<const char*>(buffer),
                         std::min(static_cast<std::size_t>(n), kSentHeadBytes - sentHead->size()));
      sent += static_cast<std::uint64_t>(n);
      // Not complete before the file is whole, so whoever waits on it sees the bytes move.
      progress.setTotalUnitCount(clampTotal(state.whole ? state.ready : state.ready + 1));
      progress.setCompletedUnitCount(std::min(progress.totalUnitCount(), clamp(sent)));
      return static_cast<std::size_t>(n);
    }
    // The last chunk lets the server take the file: not after the writer stopped waiting for it.
    if (!state.whole || (beforeEnd && !beforeEnd()) || progress.isCancelled()) {
      gaveUp = true;
      return giveUp;
    }
    progress.setTotalUnitCount(clampTotal(sent));
    progress.setCompletedUnitCount(clamp(sent));
    return std::size_t{0};
  };
  auto sentAll = transport.putStream(path, source, precondition);
  ::close(fd);
  if (failure) return std::unexpected(*failure);
  if (gaveUp || (!sentAll && sentAll.error().isCancelled()))
    return std::unexpected(FileProviderError::cancelled());
  if (!sentAll) return std::unexpected(sentAll.error());
  finish(progress);
  return sentAll;
}

std::expected<void, FileProviderError> FilesTransfer::download(const std::string& path,
                                                               std::uint64_t expectedSize,
                                                               FilesByteTransport& transport,
                                                               Progress& progress, const Writer& write,
                                                               const std::string& etag) {
  setUp(progress, Progress::FileOperation::downloading, expectedSize);
  if (progress.isCancelled()) return std::unexpected(FileProviderError::cancelled());
  // No file can be larger than an offset reaches: such a listed size is not asked for at all.
  if (expectedSize > kMax)
    return std::unexpected(FileProviderError::posix(EFBIG, "the listed size is too large"));
  if (strongTag(etag) && expectedSize >= kPartedFrom) {
    if (auto parted = downloadInParts(path, expectedSize, transport, progress, write, etag)) {
      if (*parted) finish(progress);
      return *parted;
    }
  }
  std::uint64_t written = 0;
  Appender appender(write, [&](std::uint64_t, std::size_t n) {
    written += n;
    progress.setCompletedUnitCount(std::min(progress.totalUnitCount(), clamp(written)));
  });
  auto got = fetchInto(transport, path, 0, FilesByteTransport::kToEnd, etag, appender,
                       [&] { return progress.isCancelled(); });
  if (got) got = appender.finish();
  // A body shorter than listed is not the file the size promised: readers are told only of what came, and
  // the caller decides what it is.
  if (got && written < expectedSize) progress.setTotalUnitCount(clampTotal(written));
  if (got) finish(progress);
  return got;
}

void FilesTransfer::finish(Progress& progress) {
  if (progress.totalUnitCount() <= 0) progress.setTotalUnitCount(1);
  progress.setCompletedUnitCount(progress.totalUnitCount());
  if (progress.kind() == Progress::Kind::file) progress.setFileCompletedCount(1);
}

}  // namespace quarro::files
