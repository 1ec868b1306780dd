// An RTSP channel that answers each request with the next of a list of replies, then fails the read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "quarro/client/net/transport/IRtspChannel.hpp"

namespace quarro::testing {

class ScriptedRtspChannel : public client::net::IRtspChannel {
 public:
  explicit ScriptedRtspChannel(std::vector<client::Bytes> replies) : replies_(std::move(replies)) {}

  int request(const client::Bytes&, client::Bytes& out) override {
    if (next_ >= replies_.size()) return 3;
    out = replies_[next_++];
    return 0;
  }
  std::string lastError() const override { return next_ >= replies_.size() ? "closed" : ""; }

  // The parts of a fuzz input between NUL bytes: one reply each.
  static std::vector<client::Bytes> split(const std::uint8_t* data, std::size_t size) {
    std::vector<client::Bytes> parts(1);
    for (std::size_t i = 0; i < size; ++i) {
      if (data[i] == 0) {
        parts.emplace_back();
      } else {
        parts.back().push_back(data[i]);
      }
    }
    return parts;
  }

 private:
  std::vector<client::Bytes> replies_;
  std::size_t next_ = 0;
};

}  // namespace quarro::testing
