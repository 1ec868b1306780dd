// What must still hold on the server for a write to go ahead, checked by the server in the same request so
// that a change landing between our look and our write is never overwritten.
#pragma once

#include <string>
#include <string_view>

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

// A tag as a server gave it (quoted or bare, whitespace around it ignored) in the form a listing reports:
// without its quotes, a weak one keeping its "W/". Empty when it is no entity tag: a byte a tag may not
// hold (a CR LF that would end a header early, a space, a quote inside, a control byte) makes it none.
std::string davTagOf(std::string_view text);
// Whether a tag in the listing's form may go on the wire.
bool davTagUsable(std::string_view etag);

}  // namespace quarro::client::files
