// One item of the replica's tree as it is kept: a large folder holds one of these for each entry, so it
// holds no name or path of its own (its place in the tree names it) and its version once.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quarro/platform/fileprovider/Item.hpp"
#include "quarro/platform/fileprovider/ItemIdentifier.hpp"
#include "quarro/platform/fileprovider/SyncAnchor.hpp"

namespace quarro::platform::fileprovider {

// Bytes held in place up to 30 of them (a server's entity tag nearly always fits), else on the heap.
class InlineBytes {
 public:
  InlineBytes() { clearInline(); }
  explicit InlineBytes(std::string_view bytes) { set(bytes); }
  InlineBytes(const InlineBytes& other) { set(other.view()); }
  InlineBytes(InlineBytes&& other) noexcept {
    std::memcpy(storage_, other.storage_, sizeof storage_);
    other.clearInline();
  }
  InlineBytes& operator=(const InlineBytes& other) {
    if (this != &other) assign(other.view());
    return *this;
  }
  InlineBytes& operator=(InlineBytes&& other) noexcept {
    if (this != &other) {
      release();
      std::memcpy(storage_, other.storage_, sizeof storage_);
      other.clearInline();
    }
    return *this;
  }
  ~InlineBytes() { release(); }

  void assign(std::string_view bytes) {
    if (bytes == view()) return;
    release();
    set(bytes);
  }
  std::string_view view() const {
    if (!onHeap()) return {reinterpret_cast<const char*>(storage_), storage_[kSizeAt]};
    const char* data = nullptr;
    std::size_t size = 0;
    std::memcpy(&data, storage_, sizeof data);
    std::memcpy(&size, storage_ + sizeof data, sizeof size);
    return {data, size};
  }

 private:
  static constexpr std::size_t kInline = 30;
  static constexpr std::size_t kSizeAt = 30;
  static constexpr std::size_t kHeapAt = 31;

  bool onHeap() const { return storage_[kHeapAt] != 0; }
  void clearInline() {
    storage_[kSizeAt] = 0;
    storage_[kHeapAt] = 0;
  }
  void set(std::string_view bytes) {
    if (bytes.size() <= kInline) {
      if (!bytes.empty()) std::memcpy(storage_, bytes.data(), bytes.size());
      storage_[kSizeAt] = static_cast<unsigned char>(bytes.size());
      storage_[kHeapAt] = 0;
      return;
    }
    char* data = new char[bytes.size()];
    std::memcpy(data, bytes.data(), bytes.size());
    const std::size_t size = bytes.size();
    std::memcpy(storage_, &data, sizeof data);
    std::memcpy(storage_ + sizeof data, &size, sizeof size);
    storage_[kHeapAt] = 1;
  }
  void release() {
    if (!onHeap()) return;
    char* data = nullptr;
    std::memcpy(&data, storage_, sizeof data);
    delete[] data;
    clearInline();
  }

  alignas(8) unsigned char storage_[32];
};

// An item by its path in the tree. Its identifier is most often its path, and then is not held again;
// its content and metadata versions are most often the same, and then are held once.
struct ReplicaNode {
  std::uint64_t size = 0;
  std::chrono::system_clock::time_point mtime{};
  // The local change this item last had; what an enumeration that began before it reports is older.
  std::uint64_t localChange = 0;
  bool isDir : 1 = false;
  bool listed : 1 = false;   // children known
  bool pending : 1 = false;  // created here, not yet on the host

  ReplicaNode() = default;
  ReplicaNode(const ReplicaNode& other);
  ReplicaNode(ReplicaNode&&) noexcept = default;
  ReplicaNode& operator=(const ReplicaNode& other);
  ReplicaNode& operator=(ReplicaNode&&) noexcept = default;

  // Without an identifier while it is only known here.
  bool known() const { return identity_ != Identity::none; }
  ItemIdentifier id(const std::string& path) const;
  bool is(const ItemIdentifier& id, const std::string& path) const;
  void setId(const ItemIdentifier& id, const std::string& path);
  // Kept under another path: an identifier that was the old path stays what it was.
  void movedFrom(const std::string& path);

  ItemVersion version() const;
  bool hasVersion(const ItemVersion& version) const;
  void setVersion(const ItemVersion& version);

  // A folder's: where the host's last listing of it ended, and when the host last listed it.
  const std::optional<SyncAnchor>& anchor() const;
  void setAnchor(std::optional<SyncAnchor> anchor);
  std::chrono::steady_clock::time_point lookedAt() const;
  void setLookedAt(std::chrono::steady_clock::time_point at);

 private:
  enum class Identity : std::uint8_t { none, path, other };
  // What few items have: an identifier other than the path, and what a listed folder keeps.
  struct Rare {
    std::string id;
    std::optional<SyncAnchor> anchor;
    std::chrono::steady_clock::time_point lookedAt{};
  };
  Rare& rare();

  Identity identity_ : 2 = Identity::none;
  bool splitVersion_ : 1 = false;  // content and metadata versions differ: both are in version_
  InlineBytes version_;
  std::unique_ptr<Rare> rare_;
};

}  // namespace quarro::platform::fileprovider
