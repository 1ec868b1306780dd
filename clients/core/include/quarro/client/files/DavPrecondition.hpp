// What must still hold on the server for a write to go ahead, checked by the server in the same request so
// that a change landing between our look and our write is never overwritten.
#pragma once

#include <string>

namespace quarro::client::files {

struct TDavPrecondition {
  // The entity tag the resource must still carry, as a listing reports it (quotes removed, a weak tag keeps
  // its "W/"); empty: no tag to check.
  std::string etag;
  // The resource must not exist (only when `etag` is empty).
  bool mustBeAbsent = false;

  bool empty() const noexcept { return etag.empty() && !mustBeAbsent; }
};

// The tag as it goes on the wire: W/"x" for a weak one, "x" for a strong one.
std::string davQuotedEtag(const std::string& etag);

}  // namespace quarro::client::files
