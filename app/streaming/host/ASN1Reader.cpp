// Definite lengths only, each checked against what is left before anything is read.
#include "streaming/host/ASN1Reader.hpp"

namespace quarro::app {

// The position moves only after every check has passed, so a failed read leaves the reader where
// it was.
std::optional<ASN1Reader::Element> ASN1Reader::readTLV() {
  if (position > buffer.size() || buffer.size() - position < 2) return std::nullopt;
  const std::uint8_t tag = buffer[position];
  const std::uint8_t first = buffer[position + 1];
  std::size_t at = position + 2;
  std::size_t length = first;
  if (first == 0x80) return std::nullopt;
  if (first > 0x80) {
    const std::size_t count = first & 0x7f;
    if (count > sizeof(std::size_t) || buffer.size() - at < count) return std::nullopt;
    length = 0;
    // The length bytes are big-endian: 0x82 0x01 0x0A means two bytes follow, giving 1 << 8 | 10 =
    // 266. The count limit above keeps the shift from losing high bits.
    for (std::size_t i = 0; i < count; ++i) length = length << 8 | buffer[at + i];
    at += count;
  }
  if (length > buffer.size() - at) return std::nullopt;
  position = at + length;
  return Element{tag, buffer.subspan(at, length)};
}

}  // namespace quarro::app
