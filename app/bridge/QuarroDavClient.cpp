// The WebDAV facade: result conversion, text checks and the upload of a local file.
#include "QuarroDavClient.hpp"

#include "quarro/platform/foundation/Utf8.hpp"

#include <cstdio>
#include <system_error>

#include "quarro/client/files/DavClient.hpp"

namespace quarro::bridge {

using client::files::DavClient;
using client::files::TDavConfig;
using client::files::TDavResult;
using platform::foundation::utf8OrEmpty;

namespace {

// A reply's status takes the place of the core's message: status 412 gives code 412 and the text
// "HTTP 412". Status 0 keeps the message if it is valid UTF-8, so the description can always be
// shown as text.
QuarroDavError davError(const TDavResult& result) {
  std::string description;
  if (result.status != 0) {
    description = "HTTP " + std::to_string(result.status);
  } else {
    description = platform::foundation::isValidUtf8(result.message) ? result.message : "WebDAV failure";
  }
  return {QuarroDavError::kDomain, result.status, std::move(description)};
}

// For calls whose only result is success or failure; succeeded() decides, and the status is looked
// at only to describe a failure.
std::expected<void, QuarroDavError> fill(const TDavResult& result) {
  if (result.succeeded()) return {};
  return std::unexpected(davError(result));
}

// The size is the caller's own figure, the measured file length in putPath and the counted bytes
// in putStream; only the tag comes from the reply.
std::expected<QuarroDavWritten, QuarroDavError> written(const TDavResult& result, std::uint64_t size) {
  if (!result.succeeded()) return std::unexpected(davError(result));
  return QuarroDavWritten{result.etag, size};
}

}  // namespace

std::expected<std::shared_ptr<QuarroDavClient>, QuarroDavError> QuarroDavClient::make(
    const std::string& host, std::uint16_t port, const std::string& clientCertPEM,
    const std::string& clientKeyPEM, const std::string& pinnedServerCertPEM, int timeoutSeconds) {
  TDavConfig config{host, port, clientCertPEM, clientKeyPEM, pinnedServerCertPEM, timeoutSeconds};
  // Construction of the core client can throw, while callers of the facade expect errors as
  // values. A std::exception therefore ends here as an error with code 0.
  try {
    // The constructor is private, so std::make_shared could not reach it; the object is created
    // with new and handed to the pointer at once.
    return std::shared_ptr<QuarroDavClient>(
        new QuarroDavClient(std::make_unique<DavClient>(std::move(config))));
  } catch (const std::exception& e) {
    const std::string text = e.what();
    return std::unexpected(QuarroDavError{QuarroDavError::kDomain, 0,
                                          platform::foundation::isValidUtf8(text) ? text : "WebDAV failure"});
  }
}

QuarroDavClient::QuarroDavClient(std::unique_ptr<DavClient> client) : client_(std::move(client)) {}

// Defined here because the header only forward-declares DavClient, and the unique_ptr needs the
// complete type to delete it.
QuarroDavClient::~QuarroDavClient() = default;

std::expected<std::vector<QuarroDavEntry>, QuarroDavError> QuarroDavClient::listPath(
    const std::string& path, std::int32_t depth) const {
  std::vector<QuarroDavEntry> entries;
  const TDavResult result = client_->propfind(path, depth, entries);
  if (!result.succeeded()) return std::unexpected(davError(result));
  // Only a 207 Multi-Status reply carries rows. Any other success, such as 200, gives an empty
  // list and not an error.
  if (result.status != 207) return std::vector<QuarroDavEntry>{};
  // A row with unreadable text keeps its place: the bad name or tag becomes empty, so callers must
  // expect empty fields.
  for (auto& entry : entries) {
    entry.name = utf8OrEmpty(std::move(entry.name));
    entry.etag = utf8OrEmpty(std::move(entry.etag));
  }
  return entries;
}

std::expected<void, QuarroDavError> QuarroDavClient::getPath(const std::string& path, std::uint64_t offset,
                                                             std::uint64_t length, const Sink& sink) const {
  return fill(client_->getRange(path, offset, length, sink));
}

std::expected<void, QuarroDavError> QuarroDavClient::getPath(const std::string& path, std::uint64_t offset,
                                                             std::uint64_t length, const Sink& sink,
                                                             const std::string& etag) const {
  // The braces give the tag first and must-be-absent second; the latter stays false because a read
  // needs an existing version.
  return fill(client_->getRange(path, offset, length, sink, {etag, false}));
}

std::expected<QuarroDavWritten, QuarroDavError> QuarroDavClient::putPath(const std::string& path,
                                                                         const std::filesystem::path& file,
                                                                         const Progress& progress) const {
  // The default precondition has no tag and mustBeAbsent false; both overloads then share one
  // upload path.
  return putPath(path, file, progress, {});
}

std::expected<QuarroDavWritten, QuarroDavError> QuarroDavClient::putPath(
    const std::string& path, const std::filesystem::path& file, const Progress& progress,
    const QuarroDavPrecondition& precondition) const {
  std::error_code ec;
  // Measured before the upload starts, because the core is told the length up front. The same
  // number is the progress total and the size reported on success. The error_code form keeps a
  // missing file from throwing.
  const std::uint64_t size = std::filesystem::file_size(file, ec);
  if (ec) {
    // In these two categories the value is an errno, so it fits the POSIX domain: a missing file
    // gives ENOENT. A value from another category would be misread there and becomes code 0 of the
    // facade's domain.
    if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
      return std::unexpected(QuarroDavError{QuarroDavError::kPosixDomain, ec.value(), ec.message()});
    }
    return std::unexpected(QuarroDavError{QuarroDavError::kDomain, 0, "cannot size the upload source"});
  }
  std::FILE* in = std::fopen(file.c_str(), "rb");
  if (!in)
    return std::unexpected(QuarroDavError{QuarroDavError::kDomain, 0, "cannot open the upload source"});
  std::uint64_t total = 0;
  bool stopped = false;
  const TDavResult result = client_->put(path, size,
                                         [&](std::uint8_t* buffer, std::size_t capacity) {
                                           // Once progress has refused, further calls read nothing
                                           // and do not ask progress again.
                                           if (stopped) return std::size_t{0};
                                           const std::size_t got = std::fread(buffer, 1, capacity, in);
                                           total += got;
                                           // Progress hears the running total including this
                                           // block, before the block is handed over. With blocks
                                           // of 65536, a file of 100000 bytes reports 65536, then
                                           // 100000; the final empty read reports nothing, and
                                           // neither does an empty file.
                                           if (got > 0 && progress && !progress(total, size)) {
                                             stopped = true;
                                             return std::size_t{0};
                                           }
                                           return got;
                                         },
                                         {precondition.etag, precondition.mustBeAbsent});
  std::fclose(in);
  // Tested before the core's result, since a source that ended early may look like a failed
  // transfer; the caller must see its own cancellation instead.
  if (stopped) {
    return std::unexpected(QuarroDavError{QuarroDavError::kCocoaDomain, QuarroDavError::kUserCancelled,
                                          "the upload was stopped"});
  }
  return written(result, size);
}

std::expected<QuarroDavWritten, QuarroDavError> QuarroDavClient::putStream(
    const std::string& path, const StreamSource& source, const QuarroDavPrecondition& precondition) const {
  // Sources return the facade's constant and it reaches the core unchanged, so the two must be
  // equal. The check sits here because the header does not see DavClient's definition.
  static_assert(kGiveUp == DavClient::kGiveUp);
  std::uint64_t sent = 0;
  // Wraps the source to learn the size, which nobody knows beforehand: returns of 4096, 100 and 0
  // make 4196. kGiveUp is the largest size_t, not a count, and adding it would corrupt the sum.
  const StreamSource counted = [&](std::uint8_t* buffer, std::size_t capacity) {
    const std::size_t n = source(buffer, capacity);
    if (n != kGiveUp) sent += n;
    return n;
  };
  const TDavResult result =
      client_->putStreamed(path, counted, {precondition.etag, precondition.mustBeAbsent});
  return written(result, sent);
}

std::expected<QuarroDavChanges, QuarroDavError> QuarroDavClient::changesSince(
    const std::string& token, std::int32_t waitSeconds) const {
  QuarroDavChanges changes;
  const TDavResult result = client_->changes(token, waitSeconds, changes, "/");
  if (!result.succeeded()) return std::unexpected(davError(result));
  // Only status 200 brings a feed answer; another success returns a default one, whatever was
  // filled in so far.
  if (result.status != 200) return QuarroDavChanges{};
  changes.token = utf8OrEmpty(std::move(changes.token));
  // Containers that are not UTF-8 are removed, not blanked as the token is, so the list gains no
  // empty entries in their place.
  std::erase_if(changes.containers,
                [](const std::string& container) { return !platform::foundation::isValidUtf8(container); });
  return changes;
}

std::expected<void, QuarroDavError> QuarroDavClient::mkcolPath(const std::string& path) const {
  return fill(client_->mkcol(path));
}

std::expected<void, QuarroDavError> QuarroDavClient::deletePath(const std::string& path) const {
  return fill(client_->remove(path));
}

std::expected<void, QuarroDavError> QuarroDavClient::deletePath(
    const std::string& path, const QuarroDavPrecondition& precondition) const {
  // Only the tag takes part in a removal; mustBeAbsent is not passed on.
  return fill(client_->remove(path, {precondition.etag, false}));
}

std::expected<void, QuarroDavError> QuarroDavClient::movePath(const std::string& from,
                                                              const std::string& to) const {
  // The last argument allows overwriting, which lets this overload replace an existing
  // destination.
  return fill(client_->move(from, to, true));
}

std::expected<void, QuarroDavError> QuarroDavClient::movePath(
    const std::string& from, const std::string& to, const QuarroDavPrecondition& destination) const {
  // mustBeAbsent travels as a ban on overwriting, not as part of the precondition: true here makes
  // the overwrite argument false. The tag goes separately and concerns the destination, not the
  // source.
  return fill(client_->move(from, to, !destination.mustBeAbsent, {destination.etag, false}));
}

}  // namespace quarro::bridge
