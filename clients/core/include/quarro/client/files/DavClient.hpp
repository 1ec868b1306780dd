// Synchronous WebDAV client over mutual TLS with a pinned server certificate and a pool of six connections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quarro/client/files/DavChanges.hpp"
#include "quarro/client/files/DavConfig.hpp"
#include "quarro/client/files/DavEntry.hpp"
#include "quarro/client/files/DavPrecondition.hpp"
#include "quarro/client/files/DavResult.hpp"

namespace quarro::client::files {

class DavClient {
 public:
  // Receives downloaded bytes; false stops the download.
  using Sink = std::function<bool(const std::uint8_t* bytes, std::size_t count)>;
  // Fills at most `capacity` bytes of the upload; 0 means it has no more.
  using Source = std::function<std::size_t(std::uint8_t* buffer, std::size_t capacity)>;
  // Fills at most `capacity` bytes of an upload whose length is known only at its end: the count written
  // (it may wait for bytes to come), 0 at the end of the body, or kGiveUp to abandon the upload.
  using StreamSource = std::function<std::size_t(std::uint8_t* buffer, std::size_t capacity)>;
  static constexpr std::size_t kGiveUp = ~std::size_t{0};

  static constexpr std::uint64_t kToEnd = ~std::uint64_t{0};
  static constexpr unsigned kMaxConnections = 6;

  // Throws std::system_error ("use_certificate", "use_private_key", "set_verify_callback") when the
  // client identity cannot be installed; every other failure comes back in the operations' results.
  explicit DavClient(TDavConfig config);
  ~DavClient();
  DavClient(const DavClient&) = delete;
  DavClient& operator=(const DavClient&) = delete;

  // depth 0: the item alone; anything else: its children. `rows` is replaced on a 207.
  TDavResult propfind(const std::string& path, int depth, std::vector<TDavEntry>& rows);
  // With a precondition tag that is strong, a ranged request carries it as If-Range: a server whose copy
  // changed answers with the whole of the new one, which is refused as a different range.
  TDavResult getRange(const std::string& path, std::uint64_t offset, std::uint64_t length, const Sink& sink,
                      const TDavPrecondition& precondition = {});
  // With a precondition the server refuses (412) when the resource no longer carries that tag, or exists
  // while it must not.
  TDavResult put(const std::string& path, std::uint64_t size, const Source& source,
                 const TDavPrecondition& precondition = {});
  // The same with the body sent in chunks as the source produces it. An abandoned upload ends with status 0
  // on a connection closed before the body's end, so the server keeps nothing of it.
  TDavResult putStreamed(const std::string& path, const StreamSource& source,
                         const TDavPrecondition& precondition = {});
  TDavResult mkcol(const std::string& path);
  // With a tag the server refuses (412) a file that no longer carries it.
  TDavResult remove(const std::string& path, const TDavPrecondition& precondition = {});
  // `target` is checked on the destination: the server refuses (412) a destination that changed.
  TDavResult move(const std::string& from, const std::string& to, bool overwrite,
                  const TDavPrecondition& target = {});
  TDavResult changes(const std::string& since, int waitSeconds, TDavChanges& out,
                     const std::string& path = "/");

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarro::client::files
