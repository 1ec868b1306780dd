// Decoding the frames of the two watches, and their handshake headers.
#include "workspaces/WatchStream.hpp"

#include "models/JsonCodec.hpp"
#include "orchestrator/AnalyticsIdentity.hpp"
#include "workspaces/WatchSnapshot.hpp"
#include "workspaces/WorkstationsSnapshot.hpp"

namespace quarro::app {

// The request is never sent; it exists so that AnalyticsIdentity can fill in the headers, which
// are all that is returned.
platform::net::HeaderList watchHeaders() {
  platform::net::HttpRequest request;
  AnalyticsIdentity::apply(request);
  return request.headers;
}

template <class Snapshot>
std::optional<Snapshot> decodeWatchFrame(const std::string& frame) {
  // The false argument turns off exceptions, so malformed text comes back as a discarded value,
  // tested next.
  auto parsed = json::Json::parse(frame, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  auto decoded = Snapshot::fromJson(parsed);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

// The template's body is in this source file, so a further Snapshot type needs its own
// instantiation here or it will not link.
template std::optional<WorkstationsSnapshot> decodeWatchFrame<WorkstationsSnapshot>(const std::string&);
template std::optional<WatchSnapshot> decodeWatchFrame<WatchSnapshot>(const std::string&);

}  // namespace quarro::app
