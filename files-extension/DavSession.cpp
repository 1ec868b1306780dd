// DavSession: facade calls inside one error mapping, paths built from the requested folder, and names the
// host sends checked before they become part of a path.
#include "DavSession.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

#include "FilesItem.hpp"
#include "FilesLog.hpp"
#include "FilesPath.hpp"
#include "FilesTransfer.hpp"
#include "QuarroDavClient.hpp"
#include "quarro/platform/foundation/Uuid.hpp"
#include "quarro/platform/security/Sha256.hpp"

namespace quarro::files {

using bridge::QuarroDavClient;
using bridge::QuarroDavError;
using platform::fileprovider::Progress;

namespace {

FileProviderError toPlatform(const QuarroDavError& e) {
  return {e.domain, e.code, e.description};
}

// Cancelled first, then an HTTP status, then everything else as a logged transport failure.
DavError mapping(const FileProviderError& e) {
  if (e.isCancelled()) return DavError::cancelled();
  if (e.domain == QuarroDavError::kDomain && e.code != 0) return DavError::httpStatus(e.code);
  filesLog().error("WebDAV transport failure: {}", e.localizedDescription());
  return DavError::transport(e);
}

DavError mapping(const QuarroDavError& e) {
  return mapping(toPlatform(e));
}

// What a server that is still busy with an earlier request for a name (rclone ends an upload given up, or
// holds the name for the length of one) is given before a request is tried again: 1.55 s in all.
constexpr std::array<std::chrono::milliseconds, 5> kPauses{
    std::chrono::milliseconds(50), std::chrono::milliseconds(100), std::chrono::milliseconds(200),
    std::chrono::milliseconds(400), std::chrono::milliseconds(800)};

// The server closed the connection of a request before it answered: a Go server (rclone) answers a
// request it refuses at once and resets the connection while the body still comes.
bool droppedBeforeAnswer(const FileProviderError& e) {
  if (e.domain != QuarroDavError::kDomain || e.code != 0) return false;
  return e.description == std::generic_category().message(ECONNRESET) ||
         e.description == std::generic_category().message(EPIPE);
}

std::optional<std::chrono::system_clock::time_point> mtimeOf(std::int64_t seconds) {
  if (seconds < 1) return std::nullopt;
  return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

class ClientTransport final : public FilesByteTransport {
 public:
  explicit ClientTransport(std::shared_ptr<QuarroDavClient> client) : client_(std::move(client)) {}
  std::expected<void, FileProviderError> read(const std::string& path, std::uint64_t offset,
                                              std::uint64_t length, const Sink& sink) override {
    auto r = client_->getPath(path, offset, length, sink);
    if (!r) return std::unexpected(toPlatform(r.error()));
    return {};
  }
  Written put(const std::string& path, const std::filesystem::path& file, const Progress& progress) override {
    auto r = client_->putPath(path, file, progress);
    if (!r) return std::unexpected(toPlatform(r.error()));
    return *r;
  }
  std::expected<void, FileProviderError> readVersion(const std::string& path, std::uint64_t offset,
                                                     std::uint64_t length, const Sink& sink,
                                                     const std::string& etag) override {
    auto r = client_->getPath(path, offset, length, sink, etag);
    if (!r) return std::unexpected(toPlatform(r.error()));
    return {};
  }
  Written putConditionally(const std::string& path, const std::filesystem::path& file,
                           const Progress& progress,
                           const bridge::QuarroDavPrecondition& precondition) override {
    auto r = client_->putPath(path, file, progress, precondition);
    if (!r) return std::unexpected(toPlatform(r.error()));
    return *r;
  }
  Written putStream(const std::string& path, const StreamSource& source,
                    const bridge::QuarroDavPrecondition& precondition) override {
    auto r = client_->putStream(path, source, precondition);
    if (!r) return std::unexpected(toPlatform(r.error()));
    return *r;
  }

 private:
  std::shared_ptr<QuarroDavClient> client_;
};

}  // namespace

std::expected<std::shared_ptr<DavSession>, DavError> DavSession::make(const FilesDomainConfig& config) {
  if (config.pinnedServerCertDER.empty()) {
    filesLog().error("pinned server certificate is not valid DER ({} bytes)",
                     config.pinnedServerCertDER.size());
    return std::unexpected(DavError::identityUnavailable());
  }
  if (config.port < 0 || config.port > std::numeric_limits<std::uint16_t>::max()) {
    filesLog().error("files port {} is out of range", config.port);
    return std::unexpected(DavError::identityUnavailable());
  }
  auto client =
      QuarroDavClient::make(config.host, static_cast<std::uint16_t>(config.port), config.clientCertPEM,
                            config.clientKeyPEM, config.pinnedServerCertPEM());
  if (!client) {
    filesLog().error("the client identity cannot be loaded: {}", client.error().description);
    return std::unexpected(DavError::identityUnavailable());
  }
  return std::make_shared<DavSession>(config, *client);
}

DavSession::DavSession(FilesDomainConfig config, std::shared_ptr<QuarroDavClient> client)
    : config_(std::move(config)), client_(client), transport_(std::make_unique<ClientTransport>(client)) {}

DavSession::~DavSession() = default;

std::string DavSession::normalize(std::string path) {
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool DavSession::unsafeName(const std::string& name) {
  return name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
         name.find('\0') != std::string::npos;
}

std::expected<std::vector<DavEntry>, DavError> DavSession::list(const std::string& path, int depth) const {
  const std::uint64_t begun = sentSoFar();
  auto rows = client_->listPath(path, depth);
  if (!rows) return std::unexpected(mapping(rows.error()));
  const std::string base = normalize(path);
  std::vector<DavEntry> entries;
  entries.reserve(rows->size());
  for (auto& row : *rows) {
    // A name that would climb out of its folder or split into two components never reaches a path.
    if (unsafeName(row.name)) {
      filesLog().warning("dropped a listing row of {} with an unusable name", base);
      continue;
    }
    DavEntry e;
    e.path = base == "/" ? "/" + row.name : base + "/" + row.name;
    e.name = std::move(row.name);
    e.isDir = row.isDirectory;
    e.size = row.size;
    e.mtime = mtimeOf(row.mtimeUnix);
    e.etag = std::move(row.etag);
    entries.push_back(std::move(e));
  }
  nameOwnVersions(entries, begun);
  return entries;
}

std::expected<DavEntry, DavError> DavSession::stat(const std::string& path) const {
  const std::uint64_t begun = sentSoFar();
  auto rows = client_->listPath(path, 0);
  if (!rows) return std::unexpected(mapping(rows.error()));
  if (rows->empty()) return std::unexpected(DavError::httpStatus(404));
  const auto& row = rows->front();
  std::vector<DavEntry> entry{
      DavEntry{normalize(path), row.name, row.isDirectory, row.size, mtimeOf(row.mtimeUnix), row.etag}};
  nameOwnVersions(entry, begun);
  return std::move(entry.front());
}

DavSession::Made DavSession::made(const std::string& path, const bridge::QuarroDavWritten& written,
                                  const std::string* sent) const {
  const std::string name = path.substr(path.rfind('/') + 1);
  const auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  const bool strong = !written.etag.empty() && !written.etag.starts_with("W/");
  if (strong || !sent || sent->size() != written.size) {
    forgetSent(path);
    if (!strong) return std::nullopt;
    return DavEntry{path, name, false, written.size, now, written.etag};
  }
  // No tag: the bytes name the version. Which of the server's versions holds them is learnt from a listing
  // that shows the file, never from its time or size alone, so someone else's save meanwhile stays theirs.
  const auto digest = platform::security::sha256(platform::security::asBytes(*sent));
  std::string version = "sent ";
  for (std::size_t i = 0; i < 16 && i < digest.size(); ++i) version += fmt::format("{:02x}", digest[i]);
  std::lock_guard guard(sentLock_);
  sent_[path] = Sent{version, written.size, digest, {}, ++sentSerial_};
  sentOrder_.emplace_back(sentSerial_, path);
  boundSent();
  DavEntry entry{path, name, false, written.size, now, {}};
  entry.version = std::move(version);
  return entry;
}

void DavSession::boundSent() const {
  while (sent_.size() > kSentKept && !sentOrder_.empty()) {
    const auto& [serial, oldest] = sentOrder_.front();
    if (auto it = sent_.find(oldest); it != sent_.end() && it->second.serial == serial) sent_.erase(it);
    sentOrder_.pop_front();
  }
  // Saving the same few files again and again leaves an entry in the order for each save: keep only the
  // entries of records still held, so the order stays as small as the record.
  if (sentOrder_.size() > 2 * kSentKept) {
    std::erase_if(sentOrder_, [&](const auto& entry) {
      auto it = sent_.find(entry.second);
      return it == sent_.end() || it->second.serial != entry.first;
    });
  }
}

std::uint64_t DavSession::sentSoFar() const {
  std::lock_guard guard(sentLock_);
  return sentSerial_;
}

void DavSession::nameOwnVersions(std::vector<DavEntry>& rows, std::uint64_t begun) const {
  for (auto& row : rows) {
    if (row.isDir) continue;
    Sent sent;
    {
      std::lock_guard guard(sentLock_);
      if (sent_.empty()) return;
      auto it = sent_.find(row.path);
      if (it == sent_.end()) continue;
      // Sent after the server was asked: the row may show the file from before our upload, and says
      // nothing of whose bytes are there now.
      if (it->second.serial > begun) continue;
      if (row.size != it->second.size) {
        sent_.erase(it);  // someone else's file now
        continue;
      }
      sent = it->second;
    }
    const std::string listed = FilesItem(row).versionText();
    if (sent.heldAs == listed) {
      row.version = sent.version;
      continue;
    }
    // Whether the server holds our bytes under this version: read it once. Bytes that differ are someone
    // else's, and the row is what it lists.
    std::string bytes;
    bool same = sent.size == 0;
    if (!same) {
      auto read = transport_->read(row.path, 0, FilesByteTransport::kToEnd,
                                   [&](const std::uint8_t* p, std::size_t n) {
                                     bytes.append(reinterpret_cast<const char*>(p), n);
                                     return bytes.size() <= sent.size;
                                   });
      if (!read) continue;
      same = bytes.size() == sent.size &&
             platform::security::sha256(platform::security::asBytes(bytes)) == sent.digest;
    }
    std::lock_guard guard(sentLock_);
    auto it = sent_.find(row.path);
    if (it == sent_.end() || it->second.serial != sent.serial) continue;  // sent again meanwhile
    if (!same) {
      sent_.erase(it);
      continue;
    }
    it->second.heldAs = listed;
    row.version = sent.version;
  }
}

void DavSession::forgetSent(const std::string& path) const {
  std::lock_guard guard(sentLock_);
  if (sent_.empty()) return;
  const std::string below = path == "/" ? path : path + "/";
  sent_.erase(path);
  for (auto it = sent_.lower_bound(below); it != sent_.end() && it->first.starts_with(below);)
    it = sent_.erase(it);
}

std::expected<void, FilesError> DavSession::download(const std::string& path, std::uint64_t size,
                                                     const std::filesystem::path& destination,
                                                     Progress& progress, const std::string& etag) const {
  ::unlink(destination.c_str());
  const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EACCES || errno == ENOENT || errno == ENOTDIR || errno == EEXIST) {
      return std::unexpected(
          DavError::transport({FileProviderError::kCocoaDomain, FileProviderError::fileWriteUnknown, {}}));
    }
    return std::unexpected(FileProviderError::posix(errno));
  }
  // Whoever waits on the file may read what has arrived while the rest is still on its way.
  progress.setFileUrl(destination);
  auto done = FilesTransfer::download(
      path, size, *transport_, progress,
      [fd](std::uint64_t at, const std::uint8_t* bytes,
           std::size_t n) -> std::expected<void, FileProviderError> {
        while (n > 0) {
          const ssize_t w = ::pwrite(fd, bytes, n, static_cast<off_t>(at));
          if (w < 0 && errno == EINTR) continue;
          if (w <= 0) return std::unexpected(FileProviderError::posix(errno));
          bytes += w;
          at += static_cast<std::uint64_t>(w);
          n -= static_cast<std::size_t>(w);
        }
        return {};
      },
      etag);
  ::close(fd);
  // A local disk that is full is said so, not reported as the host's failure.
  if (!done && done.error().is(FileProviderError::kPosixDomain, ENOSPC)) return std::unexpected(done.error());
  if (!done) return std::unexpected(mapping(done.error()));
  return {};
}

std::expected<DavSession::Made, DavError> DavSession::upload(
    const std::string& path, const std::filesystem::path& source, Progress& progress,
    const bridge::QuarroDavPrecondition& precondition) const {
  const auto send = [&](const std::string& to, const bridge::QuarroDavPrecondition& condition) {
    return resending(to, source, condition,
                     [&] { return FilesTransfer::upload(to, source, *transport_, progress, condition); });
  };
  const auto temporarily = [&](const std::string& temporary) { return send(temporary, {}); };
  // Renamed over the file, its version is not the one the reply to the upload named.
  const auto renamedOver = [&]() -> std::expected<Made, DavError> {
    forgetSent(normalize(path));
    if (auto moved = viaTemporary(path, precondition, temporarily); !moved)
      return std::unexpected(moved.error());
    return Made{};
  };
  if (writesInPlace_.load()) return renamedOver();
  auto done = send(path, precondition);
  // A server that refuses the tag of an upload from its head alone (rclone) answers before it reads the
  // body and drops the connection: its refusal never arrives. Unless that attempt was stored after all, the
  // file goes to a temporary name, and the tag with the rename, whose answer always does.
  if (!done && !precondition.etag.empty() && droppedBeforeAnswer(done.error())) {
    if (holdsFile(path, source)) {
      forgetSent(normalize(path));
      return Made{};
    }
    filesLog().info("{} is sent to a temporary name and renamed over the file: {}", path,
                    done.error().localizedDescription());
    return renamedOver();
  }
  if (!done) return std::unexpected(mapping(done.error()));
  return made(normalize(path), *done, nullptr);
}

FilesByteTransport::Written DavSession::resending(
    const std::string& path, const std::filesystem::path& source,
    const bridge::QuarroDavPrecondition& precondition,
    const std::function<FilesByteTransport::Written()>& send) const {
  const bool conditional = precondition.mustBeAbsent || !precondition.etag.empty();
  for (std::size_t attempt = 0;; ++attempt) {
    auto sent = send();
    if (sent) return sent;
    const FileProviderError& e = sent.error();
    const bool refused = e.domain == QuarroDavError::kDomain && e.code == 412;
    // The attempt whose connection dropped may have been stored before its answer was lost: the same
    // bytes there are this upload's, not a change made meanwhile.
    if (attempt > 0 && conditional && refused && holdsFile(path, source)) return bridge::QuarroDavWritten{};
    const bool locked = e.domain == QuarroDavError::kDomain && e.code == 423;
    // A tagged upload whose connection dropped may have been refused for its tag: sent the same way, it
    // would be again (see `upload`).
    const bool dropped = droppedBeforeAnswer(e) && precondition.etag.empty();
    if (attempt == kPauses.size() || !(dropped || locked)) return sent;
    filesLog().info("{} is sent again: {}", path,
                    locked ? std::string("the host holds it locked") : e.localizedDescription());
    std::this_thread::sleep_for(kPauses[attempt]);
  }
}

bool DavSession::holdsFile(const std::string& path, const std::filesystem::path& source) const {
  std::error_code ec;
  const std::uint64_t size = std::filesystem::file_size(source, ec);
  if (ec) return false;
  auto there = stat(path);
  if (!there || there->isDir || there->size != size) return false;
  // Every byte is compared: taken for ours, someone else's file of the same size and head would stand in
  // for what the user wrote. This runs only after a dropped connection, so reading it back is affordable.
  std::ifstream in(source, std::ios::binary);
  if (!in) return false;
  std::vector<char> ours;
  std::uint64_t compared = 0;
  bool same = true;
  auto read = client_->getPath(path, 0, size, [&](const std::uint8_t* bytes, std::size_t count) {
    ours.resize(count);
    if (!in.read(ours.data(), static_cast<std::streamsize>(count)) ||
        std::memcmp(ours.data(), bytes, count) != 0) {
      same = false;
      return false;
    }
    compared += count;
    return true;
  });
  return read && same && compared == size;
}

std::expected<DavSession::Made, DavError> DavSession::uploadGrowing(
    const std::string& path, const platform::fileprovider::GrowingContents& contents, Progress& progress,
    const bridge::QuarroDavPrecondition& precondition, const std::function<bool()>& beforeEnd) const {
  if (writesInPlace_.load()) {
    forgetSent(normalize(path));
    // Given up, its body is ended rather than cut: a server still reading a cut upload stores what it got
    // after the removal below, where one that answered an ended upload is done with it.
    auto moved = viaTemporary(path, precondition, [&](const std::string& temporary) {
      return FilesTransfer::uploadGrowing(temporary, contents, *transport_, progress, {}, beforeEnd, nullptr,
                                          FilesTransfer::GivenUp::ended);
    });
    if (!moved) return std::unexpected(moved.error());
    return Made{};
  }
  std::function<bool()> look = beforeEnd;
  bool refusedByLook = false;
  if (precondition.mustBeAbsent && beforeEnd) {
    look = [&] {
      refusedByLook = !beforeEnd();
      return !refusedByLook;
    };
  }
  std::string head;
  auto done = FilesTransfer::uploadGrowing(path, contents, *transport_, progress, precondition, look, &head);
  if (!done) {
    // A server that writes an upload in place shows it at the name while it runs (rclone lists it, or
    // answers 500 for it) and keeps what it got of it once it is given up, by the look or by the writer,
    // or once its connection dropped: that is ours alone to remove, and the caller's next try goes to a
    // temporary name. A busy server may not say yet what is there, or store it only after this look (or
    // again after its removal, still ending the upload): the caller's next try looks again, knowing the
    // bytes. Only the server's refusal of the create says the file there is someone else's.
    const bool gaveUp = refusedByLook || (precondition.mustBeAbsent && done.error().isCancelled());
    if (precondition.mustBeAbsent && !done.error().is(QuarroDavError::kDomain, 412)) {
      const std::uint64_t sent = contents.state().ready;
      if (gaveUp && whoseBytes(path, head, sent) == Found::ours) (void)learnWritesInPlace(path);
      std::lock_guard guard(ownPartialsLock_);
      ownPartials_[path] = {std::move(head), sent};
    }
    return std::unexpected(mapping(done.error()));
  }
  return made(normalize(path), *done, &head);
}

bool DavSession::removeOwnPartial(const std::string& path) const {
  OwnPartial partial;
  {
    std::lock_guard guard(ownPartialsLock_);
    auto it = ownPartials_.find(path);
    if (it == ownPartials_.end()) return false;
    partial = std::move(it->second);
    ownPartials_.erase(it);
  }
  // A server still busy with the upload given up answers a look after a while (rclone after 5 s), or shows
  // fewer bytes than it lists, and refuses to remove it (423): looks between pauses give it that while, and
  // the file stays when it still cannot say.
  for (std::size_t look = 0;; ++look) {
    switch (whoseBytes(path, partial.head, partial.sent)) {
      case Found::ours:
        if (learnWritesInPlace(path)) return true;
        break;
      case Found::none:
        return true;
      case Found::theirs:
        return false;
      case Found::unknown:
        break;
    }
    if (look == kPauses.size()) break;
    std::this_thread::sleep_for(kPauses[look]);
  }
  filesLog().warning("whose bytes {} holds is not known; it is taken for someone else's", path);
  return false;
}

bool DavSession::refusesCreateOverFile(const std::string& folder) const {
  if (writesInPlace_.load()) return false;
  if (const auto known = createOverFile_.load(); known != CreateOverFile::unknown)
    return known == CreateOverFile::refused;
  std::unique_lock guard(createOverFileLock_, std::try_to_lock);
  if (!guard || createOverFile_.load() != CreateOverFile::unknown)
    return createOverFile_.load() == CreateOverFile::refused;
  const std::string uuid = platform::foundation::Uuid::random().uuidString();
  const std::string own = FilesPath::child(folder, "." + uuid + ".probe");
  const std::filesystem::path empty = std::filesystem::temp_directory_path() / uuid;
  if (FILE* f = std::fopen(empty.c_str(), "wb")) std::fclose(f);
  // Any answer but a refusal of the second upload leaves the looks in place; no answer at all is asked again
  // by a later create.
  const auto noAnswer = [](const bridge::QuarroDavError& e) {
    return e.domain == bridge::QuarroDavError::kDomain && e.code == 0;
  };
  auto learnt = CreateOverFile::taken;
  if (auto made = client_->putPath(own, empty); !made) {
    if (noAnswer(made.error())) learnt = CreateOverFile::unknown;
  } else {
    auto again = client_->putPath(own, empty, {}, bridge::QuarroDavPrecondition{{}, true});
    if (!again && again.error().isDav(412)) {
      learnt = CreateOverFile::refused;
    } else if (!again && noAnswer(again.error())) {
      learnt = CreateOverFile::unknown;
    } else if (again) {
      filesLog().info(
          "the host takes an upload over a file that must be absent; each new file is looked for first");
    }
    if (auto gone = client_->deletePath(own); !gone && gone.error().code != 404)
      filesLog().warning("a file of this session's stays on the host as {}: {}", own,
                         gone.error().description);
  }
  ::unlink(empty.c_str());
  createOverFile_ = learnt;
  return learnt == CreateOverFile::refused;
}

bool DavSession::learnWritesInPlace(const std::string& partial) const {
  if (!writesInPlace_.exchange(true)) {
    filesLog().info(
        "the host shows an upload under its name while it runs; uploads go to a temporary name "
        "first from now on");
  }
  return removePartial(partial);
}

bool DavSession::removePartial(const std::string& partial) const {
  // A server still ending the upload given up holds it locked for a moment (rclone answers 423).
  for (std::size_t attempt = 0;; ++attempt) {
    auto gone = client_->deletePath(partial);
    if (gone || gone.error().code == 404) return true;
    if (gone.error().code != 423 || attempt == kPauses.size()) {
      filesLog().warning("a partial upload stays on the host as {}: {}", partial, gone.error().description);
      return false;
    }
    std::this_thread::sleep_for(kPauses[attempt]);
  }
}

DavSession::Found DavSession::whoseBytes(const std::string& path, const std::string& head,
                                         std::uint64_t sent) const {
  auto there = stat(path);
  if (!there) return there.error().isStatus(404) ? Found::none : Found::unknown;
  if (there->isDir || there->size > sent) return Found::theirs;
  // An empty file there holds nothing anyone could lose.
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(there->size, head.size()));
  if (there->size == 0) return Found::ours;
  if (n == 0) return Found::theirs;
  std::string theirs;
  auto read = client_->getPath(path, 0, n, [&](const std::uint8_t* bytes, std::size_t count) {
    theirs.append(reinterpret_cast<const char*>(bytes), count);
    return true;
  });
  if (!read) return Found::unknown;
  if (theirs.size() > n || theirs != std::string_view(head).substr(0, theirs.size())) {
    filesLog().info("{} holds bytes this session did not send there", path);
    return Found::theirs;
  }
  // Shorter than listed: the server is still writing what it got of our upload, and cannot say yet.
  return theirs.size() == n ? Found::ours : Found::unknown;
}

std::expected<void, DavError> DavSession::viaTemporary(
    const std::string& path, const bridge::QuarroDavPrecondition& precondition,
    const std::function<FilesByteTransport::Written(const std::string&)>& send) const {
  const std::string parent = FilesPath::parent(path);
  const std::string name = path.substr(path.rfind('/') + 1);
  const std::string temporary = FilesPath::child(
      parent, "." + name + "." + platform::foundation::Uuid::random().uuidString() + ".part");
  const auto discard = [&] { (void)removePartial(temporary); };
  if (auto sent = send(temporary); !sent) {
    discard();
    return std::unexpected(mapping(sent.error()));
  }
  const auto moved = precondition.etag.empty() && !precondition.mustBeAbsent
                         ? client_->movePath(temporary, path)
                         : client_->movePath(temporary, path, precondition);
  if (!moved) {
    discard();
    return std::unexpected(mapping(moved.error()));
  }
  return {};
}

std::expected<std::optional<DavChanges>, DavError> DavSession::changes(const std::string& token,
                                                                       int waitSeconds) const {
  auto answer = client_->changesSince(token, waitSeconds);
  if (!answer) {
    DavError e = mapping(answer.error());
    if (e.isStatus(405)) return std::optional<DavChanges>{};
    return std::unexpected(e);
  }
  DavChanges out{answer->token, {}, answer->complete};
  for (auto& c : answer->containers) out.containers.push_back(normalize(c));
  return std::optional<DavChanges>{std::move(out)};
}

std::expected<void, DavError> DavSession::mkcol(const std::string& path) const {
  // Some servers (rclone) answer 201 for a folder that is already there: until this one has refused an
  // existing folder as it should (405), it is looked for first.
  if (!refusesExisting_.load()) {
    if (auto there = stat(path); there) {
      return std::unexpected(DavError::httpStatus(405));
    } else if (!there.error().isStatus(404)) {
      return std::unexpected(there.error());
    }
  }
  if (auto r = client_->mkcolPath(path); !r) {
    DavError e = mapping(r.error());
    if (e.isStatus(405)) refusesExisting_.store(true);
    return std::unexpected(e);
  }
  return {};
}

std::expected<void, DavError> DavSession::remove(const std::string& path) const {
  return remove(path, {});
}

std::expected<void, DavError> DavSession::remove(const std::string& path,
                                                 const bridge::QuarroDavPrecondition& precondition) const {
  auto r = precondition.etag.empty() ? client_->deletePath(path) : client_->deletePath(path, precondition);
  if (!r) {
    DavError e = mapping(r.error());
    if (!e.isStatus(404)) return std::unexpected(e);
  }
  forgetSent(normalize(path));
  return {};
}

std::expected<void, DavError> DavSession::move(const std::string& from, const std::string& to) const {
  if (auto r = client_->movePath(from, to); !r) return std::unexpected(mapping(r.error()));
  followMove(from, to);
  return {};
}

std::expected<void, DavError> DavSession::move(const std::string& from, const std::string& to,
                                               const bridge::QuarroDavPrecondition& destination) const {
  if (auto r = client_->movePath(from, to, destination); !r) return std::unexpected(mapping(r.error()));
  followMove(from, to);
  return {};
}

void DavSession::followMove(const std::string& from, const std::string& to) const {
  {
    // What we sent is still what it was, under its new name; what the move replaced is gone.
    forgetSent(to);
    std::lock_guard guard(sentLock_);
    std::vector<std::pair<std::string, Sent>> renamed;
    const std::string below = from + "/";
    if (auto it = sent_.find(from); it != sent_.end()) {
      renamed.emplace_back(to, std::move(it->second));
      sent_.erase(it);
    }
    for (auto it = sent_.lower_bound(below); it != sent_.end() && it->first.starts_with(below);) {
      renamed.emplace_back(to + it->first.substr(from.size()), std::move(it->second));
      it = sent_.erase(it);
    }
    for (auto& [path, sent] : renamed) {
      // Under its new name only since now: a listing asked before the move shows what was there.
      sent.serial = ++sentSerial_;
      sentOrder_.emplace_back(sent.serial, path);
      sent_[path] = std::move(sent);
    }
    boundSent();
  }
  // A partial file of ours moves with its folder; the next create at its new path must still know it.
  std::lock_guard guard(ownPartialsLock_);
  std::vector<std::pair<std::string, OwnPartial>> moved;
  for (auto it = ownPartials_.begin(); it != ownPartials_.end();) {
    const std::string& path = it->first;
    const bool under = path == from || (path.size() > from.size() &&
                                        path.compare(0, from.size(), from) == 0 && path[from.size()] == '/');
    if (!under) {
      ++it;
      continue;
    }
    moved.emplace_back(to + path.substr(from.size()), std::move(it->second));
    it = ownPartials_.erase(it);
  }
  for (auto& [path, partial] : moved) ownPartials_[path] = std::move(partial);
}

}  // namespace quarro::files
