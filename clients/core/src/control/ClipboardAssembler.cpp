// Reassembly of clipboard text from chunks: first chunk opens, every chunk repeats the total, last closes.
#include "quarro/client/control/ClipboardAssembler.hpp"

#include "quarro/client/control/ControlMessages.hpp"

namespace quarro::client::control {

// Collects one transfer at a time behind an 8-byte chunk header and hands the text over only once
// its size matches the announced total. A first chunk arriving mid-transfer discards the old text
// and starts again.
int ClipboardAssembler::feed(const Bytes& chunk, std::string& out) {
  if (chunk.size() < 8) return kRefused;
  const bool first = (chunk[0] & 1) != 0;
  const bool last = (chunk[0] & 2) != 0;
  const std::size_t total = std::size_t{chunk[4]} | (std::size_t{chunk[5]} << 8) |
                            (std::size_t{chunk[6]} << 16) | (std::size_t{chunk[7]} << 24);
  if (!first && !active_) return kRefused;
  if (first) {
    reset();
    if (chunk[1] != 0 || total == 0 || total > kClipboardMaxText) return kRefused;
    expected_ = total;
    active_ = true;
  }
  const std::size_t n = chunk.size() - 8;
  // With a total of 10 and 8 bytes held, a 3-byte chunk would make 11 and ends the transfer; later
  // chunks are refused until a new first one.
  if (total != expected_ || buffer_.size() + n > total) {
    reset();
    return kRefused;
  }
  buffer_.append(chunk.begin() + 8, chunk.end());
  if (!last) return kNeedMore;
  if (buffer_.size() != expected_) {
    reset();
    return kRefused;
  }
  out = std::move(buffer_);
  reset();
  return kComplete;
}

void ClipboardAssembler::reset() {
  buffer_.clear();
  expected_ = 0;
  active_ = false;
}

}  // namespace quarro::client::control
