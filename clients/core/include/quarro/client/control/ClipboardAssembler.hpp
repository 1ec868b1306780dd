// Reassembles clipboard text from the chunks the host sends, refusing chunks out of order or size.
#pragma once

#include <cstddef>
#include <string>

#include "quarro/client/Bytes.hpp"

namespace quarro::client::control {

class ClipboardAssembler {
 public:
  enum Result : int { kNeedMore = 0, kComplete = 1, kRefused = 2 };

  // kComplete moves the whole text into out.
  int feed(const Bytes& chunk, std::string& out);
  void reset();
  bool active() const { return active_; }

 private:
  std::string buffer_;
  std::size_t expected_ = 0;
  bool active_ = false;
};

}  // namespace quarro::client::control
