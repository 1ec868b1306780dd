// Downloads and uploads with clamped byte counts in the progress object and cancellation at every chunk.
#include "FilesTransfer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace quarro::files::FilesTransfer {

namespace {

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
// disk takes the last one: the network and the disk each cost as much as the other, one after the other
// they halve the speed. The progress counts only what is written, for whoever reads the file that far. The
// first part is written at once, so a small file starts no thread.
class Appender {
 public:
  Appender(const Writer& write, Progress& progress) : write_(write), progress_(progress) {}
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

  // Takes the next bytes in order; fails with the first write that failed.
  std::expected<void, FileProviderError> append(const std::uint8_t* bytes, std::size_t n) {
    if (!thread_.joinable()) {
      if (written_ == 0) return writeNow(bytes, n);
      thread_ = std::thread([this] { run(); });
    }
    std::unique_lock guard(lock_);
    room_.wait(guard, [&] { return queued_ < kMaxQueued || failure_; });
    if (failure_) return std::unexpected(*failure_);
    std::vector<std::uint8_t> part;
    if (!spare_.empty()) {
      part = std::move(spare_.back());
      spare_.pop_back();
    }
    part.assign(bytes, bytes + n);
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

  std::expected<void, FileProviderError> writeNow(const std::uint8_t* bytes, std::size_t n) {
    if (auto done = write_(bytes, n); !done) {
      std::lock_guard guard(lock_);
      failure_ = done.error();
      return done;
    }
    written_ += n;
    progress_.setCompletedUnitCount(std::min(progress_.totalUnitCount(), clamp(written_)));
    return {};
  }

  void run() {
    std::unique_lock guard(lock_);
    for (;;) {
      ready_.wait(guard, [&] { return !pending_.empty() || closing_; });
      if (pending_.empty()) return;
      std::vector<std::uint8_t> part = std::move(pending_.front());
      pending_.pop_front();
      const bool failedBefore = failure_.has_value();
      guard.unlock();
      if (!failedBefore) (void)writeNow(part.data(), part.size());
      guard.lock();
      queued_ -= part.size();
      spare_.push_back(std::move(part));
      room_.notify_all();
    }
  }

  const Writer& write_;
  Progress& progress_;
  std::uint64_t written_ = 0;  // touched by one thread at a time: the caller's first, then the writer's
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<std::vector<std::uint8_t>> pending_;
  std::vector<std::vector<std::uint8_t>> spare_;
  std::size_t queued_ = 0;
  std::optional<FileProviderError> failure_;
  bool closing_ = false;
};

}  // namespace

std::expected<void, FileProviderError> upload(const std::string& path, const std::filesystem::path& source,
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
  return {};
}

std::expected<void, FileProviderError> uploadGrowing(const std::string& path,
                                                     const platform::fileprovider::GrowingContents& contents,
                                                     FilesByteTransport& transport, Progress& progress,
                                                     const bridge::QuarroDavPrecondition& precondition,
                                                     const std::function<bool()>& beforeEnd) {
  setUp(progress, Progress::FileOperation::uploading, 1);
  if (progress.isCancelled()) return std::unexpected(FileProviderError::cancelled());
  const int fd = ::open(contents.file().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(FileProviderError::posix(errno));
  std::uint64_t sent = 0;
  bool gaveUp = false;
  std::optional<FileProviderError> failure;
  const FilesByteTransport::StreamSource source = [&](std::uint8_t* buffer, std::size_t capacity) {
    const auto state = contents.waitBeyond(sent, kIdleLimit);
    if (state.givenUp || progress.isCancelled()) {
      gaveUp = true;
      return FilesByteTransport::kGiveUp;
    }
    if (state.ready > sent) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, state.ready - sent));
      ssize_t n;
      do {
        n = ::pread(fd, buffer, want, static_cast<off_t>(sent));
      } while (n < 0 && errno == EINTR);
      if (n <= 0) {
        failure = FileProviderError::posix(n < 0 ? errno : EIO, "the file being sent became shorter");
        return FilesByteTransport::kGiveUp;
      }
      sent += static_cast<std::uint64_t>(n);
      // Not complete before the file is whole, so whoever waits on it sees the bytes move.
      progress.setTotalUnitCount(clampTotal(state.whole ? state.ready : state.ready + 1));
      progress.setCompletedUnitCount(std::min(progress.totalUnitCount(), clamp(sent)));
      return static_cast<std::size_t>(n);
    }
    // The last chunk lets the server take the file: not after the writer stopped waiting for it.
    if (!state.whole || (beforeEnd && !beforeEnd()) || progress.isCancelled()) {
      gaveUp = true;
      return FilesByteTransport::kGiveUp;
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
  return {};
}

std::expected<void, FileProviderError> download(const std::string& path, std::uint64_t expectedSize,
                                                FilesByteTransport& transport, Progress& progress,
                                                const Writer& write, const std::string& etag) {
  setUp(progress, Progress::FileOperation::downloading, expectedSize);
  if (progress.isCancelled()) return std::unexpected(FileProviderError::cancelled());
  std::uint64_t received = 0;
  std::optional<FileProviderError> failure;
  bool stopped = false;
  Appender appender(write, progress);
  const FilesByteTransport::Sink sink = [&](const std::uint8_t* bytes, std::size_t n) {
    if (progress.isCancelled()) {
      stopped = true;
      return false;
    }
    if (auto taken = appender.append(bytes, n); !taken) {
      failure = taken.error();
      return false;
    }
    received += n;
    return true;
  };
  // Only a strong tag vouches that the bytes asked for next belong to the version already half written.
  const bool resumable = !etag.empty() && !etag.starts_with("W/");
  for (;;) {
    const std::uint64_t before = received;
    auto read = received == 0 ? transport.read(path, 0, FilesByteTransport::kToEnd, sink)
                              : transport.readVersion(path, received, FilesByteTransport::kToEnd, sink, etag);
    if (read) {
      if (failure) return std::unexpected(*failure);
      if (stopped) return std::unexpected(FileProviderError::cancelled());
      if (auto written = appender.finish(); !written) return std::unexpected(written.error());
      finish(progress);
      return {};
    }
    if (stopped) return std::unexpected(FileProviderError::cancelled());
    // A write that failed meanwhile is what went wrong, whatever the transport made of it.
    if (!failure) {
      if (auto written = appender.finish(); !written) failure = written.error();
    }
    if (failure) return std::unexpected(*failure);
    // A broken connection (no status) after new bytes arrived: ask for the rest.
    const bool brokenInTransit =
        read.error().domain == bridge::QuarroDavError::kDomain && read.error().code == 0;
    if (!resumable || !brokenInTransit || received == before) return std::unexpected(read.error());
  }
}

void finish(Progress& progress) {
  if (progress.totalUnitCount() <= 0) progress.setTotalUnitCount(1);
  progress.setCompletedUnitCount(progress.totalUnitCount());
  if (progress.kind() == Progress::Kind::file) progress.setFileCompletedCount(1);
}

}  // namespace quarro::files::FilesTransfer
