// Listing, create, delete, move and the change feed: the operations that run over the buffered exchange.
#include <climits>
#include <cstdint>

#include "files/DavClientImpl.hpp"
#include "quarro/client/files/DavMultistatus.hpp"
#include "quarro/client/files/DavPath.hpp"

namespace quarro::client::files {

namespace {

// What a listing may hold: a folder of a million entries fits well inside, a server's reply however hostile
// costs the client a bounded amount.
constexpr MultistatusLimits kListingLimits{
    .rows = 4'000'000, .bytes = 4ull << 30, .rowBytes = 1 << 20, .depth = 64};

// Only the properties a row is made of: every property of every row (allprop) is about twice the reply.
constexpr const char* kPropfindBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:propfind xmlns:D=\"DAV:\"><D:prop><D:resourcetype/>"
    "<D:getcontentlength/><D:getlastmodified/><D:getetag/></D:prop></D:propfind>";

std::string slashed(const std::string& path) {
  return path.ends_with('/') ? path : path + "/";
}

// What a server that wants a collection named with its trailing "/" answers one named without it: nginx
// 409 (DELETE) or 400 (MOVE), lighttpd a redirect to the slashed name.
bool refusedForItsSlash(const TDavResult& r) {
  return r.status == 301 || r.status == 308 || r.status == 400 || r.status == 409;
}

}  // namespace

TDavResult DavClient::propfind(const std::string& path, int depth, std::vector<TDavEntry>& rows) {
  // Rows are replaced only by a listing read whole.
  std::vector<TDavEntry> got;
  MultistatusStream stream(path, depth != 0, got, kListingLimits);
  std::uint64_t otherBytes = 0;
  TDavResult result = impl_->exchange(
      "PROPFIND", encodeDavPath(path), {{"Depth", depth != 0 ? "1" : "0"}}, kPropfindBody,
      [&](int status, std::string_view piece) -> std::optional<std::string> {
        if (status == 207) {
          if (stream.feed(piece)) return std::nullopt;
          return "the listing was refused: " + stream.failure();
        }
        // Only a listing is read; the body of any other answer is dropped, within the buffered bound.
        otherBytes += piece.size();
        if (otherBytes > kBufferedBodyLimit)
          return "the reply is larger than " + std::to_string(kBufferedBodyLimit) + " bytes";
        return std::nullopt;
      },
      0);
  if (result.status != 207) return result;
  if (stream.finish() != MultistatusResult::read) return {0, "the listing was refused: " + stream.failure()};
  rows = std::move(got);
  return result;
}

TDavResult DavClient::mkcol(const std::string& path) {
  return impl_->roundTrip("MKCOL", encodeDavPath(slashed(path)), {}, {}, nullptr, 0);
}

TDavResult DavClient::remove(const std::string& path, const TDavPrecondition& precondition) {
  Impl& d = *impl_;
  const std::string& etag = precondition.etag;
  if (!etag.empty() && !davTagUsable(etag)) return {0, kUnusableTag};
  // A server that refused the file's own tag in an If list is sent it (strong only) as If-Match after a
  // look, which leaves a change landing in between to that header alone.
  bool tagged = !etag.empty() && !d.refusesTaggedDelete.load();
  if (!etag.empty() && !tagged) {
    if (auto refused = davTagStillHeld(*this, path, etag)) return *refused;
  }
  const auto send = [&](const std::string& target) {
    DavHeaders headers;
    if (tagged) {
      // Tagged with the file's own URI: Apache checks an untagged list on the parent folder as well (424).
      headers.emplace_back(
          "If", "<https://" + d.authority() + encodeDavPath(target) + "> ([" + davQuotedEtag(etag) + "])");
    } else if (!etag.empty() && !etag.starts_with("W/")) {
      headers.emplace_back("If-Match", davQuotedEtag(etag));
    }
    return d.roundTrip("DELETE", encodeDavPath(target), headers, {}, nullptr, 0);
  };
  TDavResult first = send(path);
  if (first.status == 412 && tagged && !davTagStillHeld(*this, path, etag)) {
    // Refused although the file still carries the tag: the form is what the server refuses.
    d.refusesTaggedDelete = true;
    tagged = false;
    first = send(path);
  }
  if (path.ends_with('/') || !refusedForItsSlash(first)) return first;
  // A folder, to a server that wants it named as one; a file stays refused as it was.
  const TDavResult again = send(slashed(path));
  return again.status >= 200 && again.status < 300 ? again : first;
}

std::string davQuotedEtag(const std::string& etag) {
  if (etag.starts_with("W/")) return "W/\"" + etag.substr(2) + "\"";
  return "\"" + etag + "\"";
}

namespace {

// RFC 9110's etagc: any visible byte but the double quote, and bytes of 0x80 and above.
bool tagByte(unsigned char c) {
  return c == 0x21 || (c >= 0x23 && c <= 0x7e) || c >= 0x80;
}

bool tagBytes(std::string_view text) {
  for (unsigned char c : text) {
    if (!tagByte(c)) return false;
  }
  return true;
}

}  // namespace

std::string davTagOf(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  std::string weak;
  if (text.starts_with("W/")) {
    weak = "W/";
    text.remove_prefix(2);
  }
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  if (text.empty() || !tagBytes(text)) return {};
  return weak + std::string(text);
}

bool davTagUsable(std::string_view etag) {
  if (etag.starts_with("W/")) etag.remove_prefix(2);
  return !etag.empty() && tagBytes(etag);
}

std::optional<TDavResult> davTagStillHeld(DavClient& client, const std::string& path,
                                          const std::string& etag) {
  std::vector<TDavEntry> rows;
  const TDavResult listed = client.propfind(path, 0, rows);
  if (listed.status == 404) return TDavResult{412, {}};
  if (listed.status != 207) return listed;
  if (rows.empty() || rows.front().etag != etag) return TDavResult{412, {}};
  return std::nullopt;
}

TDavResult DavClient::move(const std::string& from, const std::string& to, bool overwrite,
                           const TDavPrecondition& target) {
  Impl& d = *impl_;
  if (!target.etag.empty() && !davTagUsable(target.etag)) return {0, kUnusableTag};
  // A server that refused the destination's own tag is not sent one again: the tag is looked at just
  // before the move instead, which leaves a change landing in between unseen.
  bool tagged = !target.etag.empty() && !d.refusesTaggedMove.load();
  if (!target.etag.empty() && !tagged) {
    if (auto refused = davTagStillHeld(*this, to, target.etag)) return *refused;
  }
  const auto send = [&](const std::string& source, const std::string& dest) {
    // An absolute URI: servers that follow RFC 2518 (Apache's mod_dav among them) refuse a bare path.
    const std::string destination = "https://" + d.authority() + encodeDavPath(dest);
    DavHeaders headers{{"Destination", destination}, {"Overwrite", overwrite ? "T" : "F"}};
    // A tagged list: the tag is checked on the destination, not on the resource being moved.
    if (tagged) headers.emplace_back("If", "<" + destination + "> ([" + davQuotedEtag(target.etag) + "])");
    return d.roundTrip("MOVE", encodeDavPath(source), headers, {}, nullptr, 0);
  };
  const bool folder = from.ends_with('/');
  TDavResult first = send(from, folder ? slashed(to) : to);
  if (first.status == 412 && tagged && !davTagStillHeld(*this, to, target.etag)) {
    // Refused although the destination still carries the tag (lighttpd): the form is what it refuses.
    d.refusesTaggedMove = true;
    tagged = false;
    first = send(from, folder ? slashed(to) : to);
  }
  if (folder || !refusedForItsSlash(first)) return first;
  // A folder, to a server that wants it named as one, at both ends; a file stays refused as it was.
  const TDavResult again = send(slashed(from), slashed(to));
  return again.status >= 200 && again.status < 300 ? again : first;
}

TDavResult DavClient::changes(const std::string& since, int waitSeconds, TDavChanges& out,
                              const std::string& path) {
  std::string body;
  const int timeout = waitSeconds < 1 ? 0 : waitSeconds > INT_MAX - 10 ? INT_MAX : waitSeconds + 10;
  TDavResult result = impl_->roundTrip("REPORT", encodeDavPath(path), {},
                                       changesRequestBody(since, waitSeconds), &body, timeout);
  if (result.status != 200) return result;
  out = TDavChanges{};
  if (!parseChangesResponse(body, out)) {
    out = TDavChanges{};
    return {0, "change feed parse error"};
  }
  return result;
}

}  // namespace quarro::client::files
