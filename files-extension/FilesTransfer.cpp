// Downloads and uploads with clamped byte counts in the progress object and cancellation at every chunk.
#include "FilesTransfer.hpp"

#include <algorithm>
#include <limits>
#include <system_error>

namespace quarro::files::FilesTransfer {

namespace {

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

std::expected<void, FileProviderError> download(const std::string& path, std::uint64_t expectedSize,
                                                FilesByteTransport& transport, Progress& progress,
                                                const Writer& write, const std::string& etag) {
  setUp(progress, Progress::FileOperation::downloading, expectedSize);
  if (progress.isCancelled()) return std::unexpected(FileProviderError::cancelled());
  std::uint64_t received = 0;
  std::optional<FileProviderError> failure;
  bool stopped = false;
  const FilesByteTransport::Sink sink = [&](const std::uint8_t* bytes, std::size_t n) {
    if (progress.isCancelled()) {
      stopped = true;
      return false;
    }
    if (auto written = write(bytes, n); !written) {
      failure = written.error();
      return false;
    }
    received += n;
    progress.setCompletedUnitCount(std::min(progress.totalUnitCount(), clamp(received)));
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
      finish(progress);
      return {};
    }
    if (stopped) return std::unexpected(FileProviderError::cancelled());
    // A broken connection (no status) after new bytes arrived: ask for the rest.
    const bool brokenInTransit =
        read.error().domain == bridge::QuarroDavError::kDomain && read.error().code == 0;
    if (failure || !resumable || !brokenInTransit || received == before) return std::unexpected(read.error());
  }
}

void finish(Progress& progress) {
  if (progress.totalUnitCount() <= 0) progress.setTotalUnitCount(1);
  progress.setCompletedUnitCount(progress.totalUnitCount());
  if (progress.kind() == Progress::Kind::file) progress.setFileCompletedCount(1);
}

}  // namespace quarro::files::FilesTransfer
