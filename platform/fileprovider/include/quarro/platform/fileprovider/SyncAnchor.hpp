// Opaque positions an enumerator hands out: a sync anchor marks a state to ask changes from, a page marks
// where the next batch of items starts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarro::platform::fileprovider {

struct SyncAnchor {
  std::vector<std::uint8_t> bytes;
  static SyncAnchor fromText(const std::string& text) { return {{text.begin(), text.end()}}; }
  std::string text() const { return {bytes.begin(), bytes.end()}; }
  friend bool operator==(const SyncAnchor&, const SyncAnchor&) = default;
};

struct Page {
  std::vector<std::uint8_t> bytes;
  // Where a first enumeration starts, items sorted by name.
  static Page initialSortedByName() { return {{'n', 'a', 'm', 'e'}}; }
  friend bool operator==(const Page&, const Page&) = default;
};

}  // namespace quarro::platform::fileprovider
