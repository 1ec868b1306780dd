// Version 4 UUIDs from the kernel's random source, and the 8-4-4-4-12 text form.
#include "quarro/platform/foundation/Uuid.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include "quarro/platform/foundation/Hex.hpp"

namespace quarro::platform::foundation {

namespace {

// 32 hex digits and four dashes.
constexpr std::size_t kTextLength = 36;

bool isDashPosition(std::size_t i) {
  return i == 8 || i == 13 || i == 18 || i == 23;
}

}  // namespace

Uuid Uuid::random() {
  Bytes bytes{};
  std::size_t filled = 0;
  // getrandom may return fewer bytes than asked, so the loop goes on from where the last call
  // stopped.
  while (filled < bytes.size()) {
    ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      // A signal interrupted the call before it returned any bytes; asking again is enough.
      if (errno == EINTR) continue;
      // Without a random source no identifier can be unique; carrying on would hand out duplicates.
      std::abort();
    }
    filled += static_cast<std::size_t>(n);
  }
  // Must follow the fill, which would overwrite these bits. Six bits are fixed and 122 stay
  // random.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  // With the length and the dash places fixed, exactly 32 digits remain for the 16 bytes, so the
  // index below stays in range. The version and variant bits are not checked.
  if (text.size() != kTextLength) return std::nullopt;
  Bytes bytes{};
  std::size_t nibble = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (isDashPosition(i)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    int value = hexDigitValue(text[i]);
    if (value < 0) return std::nullopt;
    // The byte starts at zero and takes the high half first: "a5" makes it A0, then A5.
    bytes[nibble / 2] = static_cast<std::uint8_t>(bytes[nibble / 2] | (nibble % 2 == 0 ? value << 4 : value));
    ++nibble;
  }
  return Uuid(bytes);
}

std::string Uuid::uuidString(HexCase letters) const {
  std::string text;
  text.reserve(kTextLength);
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    // Byte indexes, not text positions: the dashes land at 8, 13, 18 and 23, where parse expects
    // them.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    appendHex(text, bytes_[i], letters);
  }
  return text;
}

}  // namespace quarro::platform::foundation
