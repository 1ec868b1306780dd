// A scripted answer of the fake change-feed server: a reply, raw bytes, a hang or a cut connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "quarro/testing/FakeDavRequest.hpp"

namespace quarro::testing {

struct FakeDavReply {
  int status = 200;
  FakeHeaders headers;  // Content-Length is added unless given
  std::string body;
  std::string raw;                      // when set, written verbatim instead of the fields above
  bool hang = false;                    // never answer; the connection stays open
  bool closeWithoutReply = false;       // drop the connection instead of answering
  bool resetWithoutReply = false;       // reset the connection instead of answering, as a Go server does
  std::optional<std::size_t> cutAfter;  // drop the connection after this many bytes of the reply
  std::chrono::milliseconds delay{0};   // wait before answering
  // When set, the reply's bytes after the first `trickleAfter` go out one at a time, this far apart.
  std::chrono::milliseconds trickle{0};
  std::size_t trickleAfter = 0;
};

}  // namespace quarro::testing
