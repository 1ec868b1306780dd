// The WebDAV facade shared by the app and the file-provider extension: one core client per object, results
// as values with errors of the domain "quarro.dav".
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QuarroDavChanges.hpp"
#include "QuarroDavEntry.hpp"
#include "QuarroDavError.hpp"

namespace quarro::client::files {
class DavClient;
}

namespace quarro::bridge {

// What a write needs to find on the server, checked by the server itself: the entity tag the resource must
// still carry (as a listing gives it), or that it must not exist.
struct QuarroDavPrecondition {
  std::string etag;
  bool mustBeAbsent = false;
};

// What a write made: the tag the server's reply names for the new version (as a listing gives it; empty when
// the reply names none) and the bytes sent.
struct QuarroDavWritten {
  std::string etag;
  std::uint64_t size = 0;
};

class QuarroDavClient {
 public:
  // Bytes are valid only during the call; false stops the download.
  using Sink = std::function<bool(const std::uint8_t* bytes, std::size_t count)>;
  // Bytes read so far and the file's size; false stops the upload.
  using Progress = std::function<bool(std::uint64_t sent, std::uint64_t total)>;
  // Fills at most `capacity` bytes of an upload whose length is known only at its end: the count written
  // (it may wait for bytes to come), 0 at the end, or kGiveUp to abandon the upload.
  using StreamSource = std::function<std::size_t(std::uint8_t* buffer, std::size_t capacity)>;
  static constexpr std::size_t kGiveUp = ~std::size_t{0};

  static constexpr int kTimeoutSeconds = 30;
  static constexpr std::uint64_t kToEnd = ~std::uint64_t{0};

  // Fails only when the client certificate or key cannot be installed; a pin that does not parse makes every
  // later request fail its handshake instead.
  static std::expected<std::shared_ptr<QuarroDavClient>, QuarroDavError> make(
      const std::string& host, std::uint16_t port, const std::string& clientCertPEM,
      const std::string& clientKeyPEM, const std::string& pinnedServerCertPEM,
      int timeoutSeconds = kTimeoutSeconds);
  ~QuarroDavClient();
  QuarroDavClient(const QuarroDavClient&) = delete;
  QuarroDavClient& operator=(const QuarroDavClient&) = delete;

  // depth 0: the item alone (nothing for the share root); anything else: its children.
  std::expected<std::vector<QuarroDavEntry>, QuarroDavError> listPath(const std::string& path,
                                                                      std::int32_t depth) const;
  // A download stopped by its sink still succeeds; the caller knows it stopped.
  std::expected<void, QuarroDavError> getPath(const std::string& path, std::uint64_t offset,
                                              std::uint64_t length, const Sink& sink) const;
  // A read from `offset` of the version whose strong tag is `etag`: another version is refused, not mixed
  // in.
  std::expected<void, QuarroDavError> getPath(const std::string& path, std::uint64_t offset,
                                              std::uint64_t length, const Sink& sink,
                                              const std::string& etag) const;
  std::expected<QuarroDavWritten, QuarroDavError> putPath(const std::string& path,
                                                          const std::filesystem::path& file,
                                                          const Progress& progress = {}) const;
  // A failed precondition is status 412.
  std::expected<QuarroDavWritten, QuarroDavError> putPath(const std::string& path,
                                                          const std::filesystem::path& file,
                                                          const Progress& progress,
                                                          const QuarroDavPrecondition& precondition) const;
  // An upload sent as its bytes come. Abandoned by its source it fails with code 0 and leaves nothing on
  // the server; a failed precondition is status 412.
  std::expected<QuarroDavWritten, QuarroDavError> putStream(const std::string& path,
                                                            const StreamSource& source,
                                                            const QuarroDavPrecondition& precondition) const;
  std::expected<QuarroDavChanges, QuarroDavError> changesSince(const std::string& token,
                                                               std::int32_t waitSeconds) const;
  std::expected<void, QuarroDavError> mkcolPath(const std::string& path) const;
  std::expected<void, QuarroDavError> deletePath(const std::string& path) const;
  // Removes the file only while it carries `precondition.etag`; otherwise status 412.
  std::expected<void, QuarroDavError> deletePath(const std::string& path,
                                                 const QuarroDavPrecondition& precondition) const;
  // Replaces an existing destination.
  std::expected<void, QuarroDavError> movePath(const std::string& from, const std::string& to) const;
  // Replaces the destination only while it carries `destination.etag`; with `mustBeAbsent` never replaces
  // it. A failed precondition, or a destination that exists, is status 412.
  std::expected<void, QuarroDavError> movePath(const std::string& from, const std::string& to,
                                               const QuarroDavPrecondition& destination) const;

 private:
  explicit QuarroDavClient(std::unique_ptr<client::files::DavClient> client);
  std::unique_ptr<client::files::DavClient> client_;
};

}  // namespace quarro::bridge
