// Listing, create, delete, move and the change feed: the operations that run over the buffered exchange.
#include <climits>
#include <cstdint>

#include "files/DavClientImpl.hpp"
#include "quarro/client/files/DavMultistatus.hpp"
#include "quarro/client/files/DavPath.hpp"

namespace quarro::client::files {

namespace {

// Only the properties a row is made of: every property of every row (allprop) is about twice the reply, so a
// folder of 150,000 files would not fit the reply limit.
constexpr const char* kPropfindBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:propfind xmlns:D=\"DAV:\"><D:prop><D:resourcetype/>"
    "<D:getcontentlength/><D:getlastmodified/><D:getetag/></D:prop></D:propfind>";

}  // namespace

TDavResult DavClient::propfind(const std::string& path, int depth, std::vector<TDavEntry>& rows) {
  std::string body;
  TDavResult result = impl_->roundTrip("PROPFIND", encodeDavPath(path), {{"Depth", depth != 0 ? "1" : "0"}},
                                       kPropfindBody, &body, 0);
  if (result.status != 207) return result;
  rows.clear();
  // The reply's byte limit already bounds the rows, so a listing is never refused for its length.
  if (readMultistatus(body, path, rows, depth != 0, SIZE_MAX) == MultistatusResult::read) return result;
  return {0, "multistatus parse error"};
}

TDavResult DavClient::mkcol(const std::string& path) {
  return impl_->roundTrip("MKCOL", encodeDavPath(path), {}, {}, nullptr, 0);
}

TDavResult DavClient::remove(const std::string& path) {
  return impl_->roundTrip("DELETE", encodeDavPath(path), {}, {}, nullptr, 0);
}

std::string davQuotedEtag(const std::string& etag) {
  if (etag.starts_with("W/")) return "W/\"" + etag.substr(2) + "\"";
  return "\"" + etag + "\"";
}

TDavResult DavClient::move(const std::string& from, const std::string& to, bool overwrite,
                           const TDavPrecondition& target) {
  // An absolute URI: servers that follow RFC 2518 (Apache's mod_dav among them) refuse a bare path.
  const std::string& host = impl_->config.host;
  const std::string authority = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  const std::string destination =
      "https://" + authority + ":" + std::to_string(impl_->config.port) + encodeDavPath(to);
  DavHeaders headers{{"Destination", destination}, {"Overwrite", overwrite ? "T" : "F"}};
  // A tagged list: the tag is checked on the destination, not on the resource being moved.
  if (!target.etag.empty())
    headers.emplace_back("If", "<" + destination + "> ([" + davQuotedEtag(target.etag) + "])");
  return impl_->roundTrip("MOVE", encodeDavPath(from), headers, {}, nullptr, 0);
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
