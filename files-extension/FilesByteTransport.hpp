// The byte transfers a file needs, without HTTP: a ranged read into a sink and an upload with progress.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "QuarroDavClient.hpp"
#include "quarro/platform/fileprovider/FileProviderError.hpp"

namespace quarro::files {

class FilesByteTransport {
 public:
  using Sink = std::function<bool(const std::uint8_t* bytes, std::size_t count)>;
  using Progress = std::function<bool(std::uint64_t sent, std::uint64_t total)>;
  using StreamSource = bridge::QuarroDavClient::StreamSource;
  static constexpr std::size_t kGiveUp = bridge::QuarroDavClient::kGiveUp;
  static constexpr std::uint64_t kToEnd = ~std::uint64_t{0};
  // What an upload made (the tag its reply names, the bytes sent), or why it failed.
  using Written = std::expected<bridge::QuarroDavWritten, platform::fileprovider::FileProviderError>;

  virtual ~FilesByteTransport() = default;
  // Stops when the sink returns false, and still succeeds.
  virtual std::expected<void, platform::fileprovider::FileProviderError> read(const std::string& path,
                                                                              std::uint64_t offset,
                                                                              std::uint64_t length,
                                                                              const Sink& sink) = 0;
  // Stopped by the progress callback: the Cocoa user-cancelled error.
  virtual Written put(const std::string& path, const std::filesystem::path& file,
                      const Progress& progress) = 0;

  // A read from `offset` of the version with the strong tag `etag` only; another version fails the read.
  // A transport that cannot check a tag reads only from the start.
  virtual std::expected<void, platform::fileprovider::FileProviderError> readVersion(
      const std::string& path, std::uint64_t offset, std::uint64_t length, const Sink& sink,
      const std::string& etag) {
    if (!etag.empty() && offset != 0) {
      return std::unexpected(platform::fileprovider::FileProviderError{
          bridge::QuarroDavError::kDomain, 0, "this transport cannot resume a read"});
    }
    return read(path, offset, length, sink);
  }
  // An upload the server takes only while the precondition holds (status 412 otherwise). A transport that
  // cannot send one refuses a conditional upload rather than overwrite.
  virtual Written putConditionally(const std::string& path, const std::filesystem::path& file,
                                   const Progress& progress,
                                   const bridge::QuarroDavPrecondition& precondition) {
    if (!precondition.etag.empty() || precondition.mustBeAbsent) {
      return std::unexpected(platform::fileprovider::FileProviderError{
          bridge::QuarroDavError::kDomain, 412, "this transport cannot send a precondition"});
    }
    return put(path, file, progress);
  }
  // An upload sent as the source produces it, under the precondition when it has one; one the source gives
  // up leaves nothing on the server. A transport that cannot send one refuses it.
  virtual Written putStream(const std::string& path, const StreamSource& source,
                            const bridge::QuarroDavPrecondition& precondition) {
    (void)path, (void)source, (void)precondition;
    return std::unexpected(platform::fileprovider::FileProviderError::posix(ENOTSUP));
  }
};

}  // namespace quarro::files
