// An item as the file-provider service sees it: identity, place, name, type, size, date, version and the
// actions it allows. Extensions implement it; the service only reads it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quarro/platform/fileprovider/ItemIdentifier.hpp"

namespace quarro::platform::fileprovider {

// Two opaque byte strings: a change of either tells the service the item changed.
struct ItemVersion {
  std::vector<std::uint8_t> contentVersion;
  std::vector<std::uint8_t> metadataVersion;
  friend bool operator==(const ItemVersion&, const ItemVersion&) = default;
};

// Capability bits as the service defines them.
namespace capability {
inline constexpr std::uint32_t reading = 1u << 0;
inline constexpr std::uint32_t writing = 1u << 1;
inline constexpr std::uint32_t reparenting = 1u << 2;
inline constexpr std::uint32_t renaming = 1u << 3;
inline constexpr std::uint32_t trashing = 1u << 4;
inline constexpr std::uint32_t deleting = 1u << 5;
inline constexpr std::uint32_t evicting = 1u << 6;
inline constexpr std::uint32_t excludingFromSync = 1u << 7;
}  // namespace capability

class Item {
 public:
  virtual ~Item() = default;
  virtual ItemIdentifier itemIdentifier() const = 0;
  virtual ItemIdentifier parentItemIdentifier() const = 0;
  virtual std::string filename() const = 0;
  // A MIME type ("inode/directory" for folders); none when the item does not say.
  virtual std::optional<std::string> contentType() const = 0;
  virtual std::optional<std::uint64_t> documentSize() const = 0;
  virtual std::optional<std::chrono::system_clock::time_point> contentModificationDate() const = 0;
  virtual ItemVersion itemVersion() const = 0;
  virtual std::uint32_t capabilities() const = 0;
};

}  // namespace quarro::platform::fileprovider
