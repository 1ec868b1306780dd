// Outcome of one WebDAV operation: the reply's status (0 without a usable reply) and a failure text.
#pragma once

#include <cstdint>
#include <string>

namespace quarro::client::files {

struct TDavResult {
  std::int32_t status = 0;
  std::string message;  // empty when a reply was read normally
  // A write's reply: the tag of the version it made, in a listing's form (davTagOf); empty when the reply
  // named none.
  std::string etag;

  bool succeeded() const noexcept { return status >= 200 && status <= 299; }
};

}  // namespace quarro::client::files
