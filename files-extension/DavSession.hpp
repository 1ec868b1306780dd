// The extension's connection to one workspace's shared folder: the WebDAV facade built from a domain
// configuration, with absolute paths, listing rows as DavEntry values and failures as DavError.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "DavChanges.hpp"
#include "DavEntry.hpp"
#include "DavError.hpp"
#include "FilesByteTransport.hpp"
#include "FilesDomainConfig.hpp"
#include "QuarroDavClient.hpp"
#include "quarro/platform/fileprovider/GrowingContents.hpp"
#include "quarro/platform/fileprovider/Progress.hpp"

namespace quarro::bridge {
class QuarroDavClient;
}

namespace quarro::files {

using bridge::FilesDomainConfig;

class DavSession {
 public:
  // identityUnavailable without a pinned certificate, with a port outside 0-65535, or when the client
  // identity cannot be loaded.
  static std::expected<std::shared_ptr<DavSession>, DavError> make(const FilesDomainConfig& config);
  // A session over any byte transport and listing source; for tests of the layers above.
  explicit DavSession(FilesDomainConfig config, std::shared_ptr<bridge::QuarroDavClient> client);
  ~DavSession();

  const FilesDomainConfig& config() const { return config_; }

  std::expected<std::vector<DavEntry>, DavError> list(const std::string& path, int depth) const;
  std::expected<DavEntry, DavError> stat(const std::string& path) const;
  // `etag`, the tag of the version being read, lets a transfer that broke go on from where it broke. The
  // destination is named in the progress as soon as bytes may arrive in it. A full disk is the platform's
  // ENOSPC, unchanged.
  std::expected<void, FilesError> download(const std::string& path, std::uint64_t size,
                                           const std::filesystem::path& destination,
                                           platform::fileprovider::Progress& progress,
                                           const std::string& etag = {}) const;
  // The row of the version an upload made, when it is known without a look at the host: the server's
  // reply named its tag, or, for a small file sent as it was written whose reply named none, the bytes
  // sent name it (`DavEntry::version`) until a listing shows which of the server's versions holds them.
  // None: only a look at the host tells.
  using Made = std::optional<DavEntry>;
  // With a precondition the host takes the upload only while it holds; otherwise status(412). A
  // connection the server drops before it answers, or a name it holds locked for a moment (423, rclone
  // while it still ends an earlier upload of it), is sent again after a pause, a few times; a resend
  // refused because our own earlier attempt was stored after all counts as sent. A tagged upload whose
  // connection drops goes to a temporary name instead, renamed over the file under the tag.
  std::expected<Made, DavError> upload(const std::string& path, const std::filesystem::path& source,
                                       platform::fileprovider::Progress& progress,
                                       const bridge::QuarroDavPrecondition& precondition = {}) const;
  // The contents of a file still being written, sent as they grow; `beforeEnd` is asked once they are all
  // sent and whole, and false gives the upload up (cancelled). Given up, nothing of it stays on the host.
  // A create given up by its look before the end that leaves its own bytes at the path shows a host that
  // writes an upload in place: that partial file is removed, and from then on every upload of the session
  // goes to a temporary name in the same folder and is moved over the file once whole, so no one sees a
  // partial file under its name. A create that failed otherwise, but for the host's refusal, may have left
  // its bytes there too: the next create of the path looks (`removeOwnPartial`).
  std::expected<Made, DavError> uploadGrowing(const std::string& path,
                                              const platform::fileprovider::GrowingContents& contents,
                                              platform::fileprovider::Progress& progress,
                                              const bridge::QuarroDavPrecondition& precondition,
                                              const std::function<bool()>& beforeEnd) const;
  // Before a create of `path`: whether what is there is only the first bytes this session sent in its own
  // streamed create of it that failed (then removed, as above). Anything else, or a path this session sent
  // no such upload to, stays.
  bool removeOwnPartial(const std::string& path) const;
  // Whether the host refuses an upload sent with `mustBeAbsent` over a file that is there (If-None-Match),
  // so that a create sent so replaces no one's file without a look of its own. Learnt once a session from a
  // file of its own, under a name no one else knows, made in `folder` and removed again; false until then,
  // while another create is finding out, and for a host that writes an upload in place.
  bool refusesCreateOverFile(const std::string& folder) const;
  // None when the host has no change feed (405).
  std::expected<std::optional<DavChanges>, DavError> changes(const std::string& token, int waitSeconds) const;
  // status(405) when something is there already.
  std::expected<void, DavError> mkcol(const std::string& path) const;
  // A missing item counts as deleted.
  std::expected<void, DavError> remove(const std::string& path) const;
  // Removes the file only while it carries the precondition's tag (status(412) when it does not).
  std::expected<void, DavError> remove(const std::string& path,
                                       const bridge::QuarroDavPrecondition& precondition) const;
  // Replaces an item already at the destination.
  std::expected<void, DavError> move(const std::string& from, const std::string& to) const;
  // Replaces the destination only while it carries the precondition's tag; never with `mustBeAbsent`
  // (status(412) when it is there).
  std::expected<void, DavError> move(const std::string& from, const std::string& to,
                                     const bridge::QuarroDavPrecondition& destination) const;

  // One final "/" off a path longer than one character.
  static std::string normalize(std::string path);
  // A name the host sent that may not become a path component: empty, ".", "..", or holding "/" or NUL.
  static bool unsafeName(const std::string& name);

 private:
  enum class Found { none, ours, theirs, unknown };
  // Whether the file at `path` holds only bytes this session sent there, of which `head` are the first and
  // `sent` all: our own upload, left by the server; none when nothing is there; unknown while the server
  // cannot say (a look fails, or it gives fewer bytes than it lists, still writing them).
  Found whoseBytes(const std::string& path, const std::string& head, std::uint64_t sent) const;
  // Whether the partial file is gone.
  bool learnWritesInPlace(const std::string& partial) const;
  bool removePartial(const std::string& partial) const;
  // Runs `send` of the file `source` to `path` again while it fails as `upload` says.
  FilesByteTransport::Written resending(const std::string& path, const std::filesystem::path& source,
                                        const bridge::QuarroDavPrecondition& precondition,
                                        const std::function<FilesByteTransport::Written()>& send) const;
  // Whether the file at `path` holds every byte of the file `source`.
  bool holdsFile(const std::string& path, const std::filesystem::path& source) const;
  // Runs `send` to a temporary name beside `path`, then moves that over `path` under the precondition.
  std::expected<void, DavError> viaTemporary(
      const std::string& path, const bridge::QuarroDavPrecondition& precondition,
      const std::function<FilesByteTransport::Written(const std::string&)>& send) const;
  // What an upload to `path` made, from its reply; `sent` holds all its bytes when they were kept.
  Made made(const std::string& path, const bridge::QuarroDavWritten& written, const std::string* sent) const;
  // Rows of files this session sent without learning their tag: the version of our bytes where the server
  // is seen to hold them under the row's version. `begun` is `sentSoFar()` from before the server was asked.
  void nameOwnVersions(std::vector<DavEntry>& rows, std::uint64_t begun) const;
  // The serial of the latest record of bytes sent (or renamed).
  std::uint64_t sentSoFar() const;
  // Keeps the record of bytes sent and its order within their bounds; called with `sentLock_` held.
  void boundSent() const;
  // Forgets what was sent to `path` and below it.
  void forgetSent(const std::string& path) const;

  FilesDomainConfig config_;
  std::shared_ptr<bridge::QuarroDavClient> client_;
  std::unique_ptr<FilesByteTransport> transport_;
  mutable std::atomic<bool> writesInPlace_{false};
  // Whether MKCOL of an existing folder was seen refused, so a MKCOL alone tells a new folder.
  mutable std::atomic<bool> refusesExisting_{false};
  enum class CreateOverFile { unknown, refused, taken };
  mutable std::atomic<CreateOverFile> createOverFile_{CreateOverFile::unknown};
  mutable std::mutex createOverFileLock_;
  // Paths whose streamed create was given up while the server could not say whose bytes were there, or
  // would not remove ours yet.
  // Moves the partial files known as ours from under `from` to under `to`, after a MOVE.
  void followMove(const std::string& from, const std::string& to) const;
  mutable std::mutex ownPartialsLock_;
  struct OwnPartial {
    std::string head;
    std::uint64_t sent = 0;
  };
  mutable std::map<std::string, OwnPartial> ownPartials_;
  // Files sent without a tag in the reply: the version their bytes name, their size and digest, and the
  // listed version seen to hold those bytes. The oldest are forgotten past a bound; a row of one that is
  // forgotten is its listed version again, which the host then takes for a change and reads afresh.
  struct Sent {
    std::string version;
    std::uint64_t size = 0;
    std::vector<std::uint8_t> digest;
    std::string heldAs;
    std::uint64_t serial = 0;
  };
  static constexpr std::size_t kSentKept = 8192;
  mutable std::mutex sentLock_;
  mutable std::map<std::string, Sent> sent_;
  mutable std::deque<std::pair<std::uint64_t, std::string>> sentOrder_;
  mutable std::uint64_t sentSerial_ = 0;
};

}  // namespace quarro::files
