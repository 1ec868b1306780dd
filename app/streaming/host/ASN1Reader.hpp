// Reads DER one element at a time: enough to take a certificate's signature apart without trusting it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "quarro/platform/security/Bytes.hpp"

namespace quarro::app {

struct ASN1Reader {
  struct Element {
    std::uint8_t tag = 0;
    platform::security::ByteView content;
  };

  platform::security::ByteView buffer;
  std::size_t position = 0;

  // The next element, moving past it; nothing for a short buffer, an indefinite length or a length that
  // runs past the end. Tags are single bytes.
  std::optional<Element> readTLV();
};

}  // namespace quarro::app
