// Process-wide next sequence number per key and nonce lane. Lanes are identified by a digest of the
// key and marks, so no key is kept in this table.
#include "quarro/client/crypto/NonceSequence.hpp"

#include <algorithm>
#include <map>
#include <mutex>

#include "quarro/client/crypto/Digest.hpp"

namespace quarro::client::crypto {

namespace {

struct Ledger {
  std::mutex mutex;
  std::map<std::array<std::uint8_t, 32>, std::uint64_t> next;  // 2^32 marks a used-up lane
};

Ledger& ledger() {
  static Ledger instance;
  return instance;
}

}  // namespace

NonceSequence::NonceSequence(const Bytes& key, char direction, char stream) {
  Bytes material = key;
  material.push_back(static_cast<std::uint8_t>(direction));
  material.push_back(static_cast<std::uint8_t>(stream));
  const Bytes digest = sha256(material);
  std::copy_n(digest.begin(), std::min(digest.size(), lane_.size()), lane_.begin());
}

std::optional<std::uint32_t> NonceSequence::next() {
  Ledger& l = ledger();
  std::lock_guard lock(l.mutex);
  std::uint64_t& value = l.next[lane_];
  if (value > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(value++);
}

}  // namespace quarro::client::crypto
