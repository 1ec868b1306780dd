// How an item is packed into its node: identifier and versions held once, a folder's state aside.
#include "ReplicaNode.hpp"

namespace quarro::platform::fileprovider {

namespace {

// Borrows the vector's bytes: the view is good only while the vector lives and is not resized.
std::string_view bytesOf(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::vector<std::uint8_t> vectorOf(std::string_view bytes) {
  return {bytes.begin(), bytes.end()};
}

// anchor() returns a reference, so its "none" answer needs an object that outlives the call.
const std::optional<SyncAnchor> kNoAnchor;

}  // namespace

// Written out because the unique_ptr in rare_ cannot be copied; the copy gets a Rare of its own. A
// field added to the node must be added here too, or copies silently lose it.
ReplicaNode::ReplicaNode(const ReplicaNode& other)
    : size(other.size),
      mtime(other.mtime),
      localChange(other.localChange),
      isDir(other.isDir),
      listed(other.listed),
      pending(other.pending),
      identity_(other.identity_),
      splitVersion_(other.splitVersion_),
      version_(other.version_),
      rare_(other.rare_ ? std::make_unique<Rare>(*other.rare_) : nullptr) {}

ReplicaNode& ReplicaNode::operator=(const ReplicaNode& other) {
  // The copy is built in full before it is moved in, so an allocation that throws leaves this node
  // as it was.
  if (this != &other) *this = ReplicaNode(other);
  return *this;
}

// Allocates on first use. Getters test rare_ instead, so that merely reading a node never costs
// the allocation.
ReplicaNode::Rare& ReplicaNode::rare() {
  if (!rare_) rare_ = std::make_unique<Rare>();
  return *rare_;
}

// The node does not store its path: under Identity::path the identifier is whatever path is
// passed, so the caller must give the one the node is at now.
ItemIdentifier ReplicaNode::id(const std::string& path) const {
  switch (identity_) {
    case Identity::none:
      return {};
    case Identity::path:
      return {path};
    case Identity::other:
      break;
  }
  return {rare_->id};
}

// Same answer as comparing with id(path), without building a string.
bool ReplicaNode::is(const ItemIdentifier& id, const std::string& path) const {
  switch (identity_) {
    case Identity::none:
      return id.rawValue.empty();
    case Identity::path:
      return id.rawValue == path;
    case Identity::other:
      break;
  }
  return id.rawValue == rare_->id;
}

void ReplicaNode::setId(const ItemIdentifier& id, const std::string& path) {
  if (id.rawValue.empty()) {
    identity_ = Identity::none;
    // Only the string is cleared; rare_ stays, as it may still hold the anchor and the time of the
    // last look.
    if (rare_) rare_->id.clear();
  } else if (id.rawValue == path) {
    identity_ = Identity::path;
    if (rare_) rare_->id.clear();
  } else {
    identity_ = Identity::other;
    rare().id = id.rawValue;
  }
}

// To be called with the old path when a node moves. A node at "a/b" whose identifier is "a/b"
// would otherwise take on its new path as identifier; here "a/b" is stored, and id("c/b") still
// returns it.
void ReplicaNode::movedFrom(const std::string& path) {
  if (identity_ != Identity::path) return;
  identity_ = Identity::other;
  rare().id = path;
}

ItemVersion ReplicaNode::version() const {
  const std::string_view bytes = version_.view();
  if (!splitVersion_) return {vectorOf(bytes), vectorOf(bytes)};
  std::uint32_t content = 0;
  // Copied out with memcpy because the packed bytes need not be aligned for a 32-bit read.
  std::memcpy(&content, bytes.data(), sizeof content);
  const std::string_view both = bytes.substr(sizeof content);
  return {vectorOf(both.substr(0, content)), vectorOf(both.substr(content))};
}

bool ReplicaNode::hasVersion(const ItemVersion& version) const {
  const std::string_view bytes = version_.view();
  if (!splitVersion_)
    return bytesOf(version.contentVersion) == bytes && bytesOf(version.metadataVersion) == bytes;
  std::uint32_t content = 0;
  std::memcpy(&content, bytes.data(), sizeof content);
  const std::string_view both = bytes.substr(sizeof content);
  return bytesOf(version.contentVersion) == both.substr(0, content) &&
         bytesOf(version.metadataVersion) == both.substr(content);
}

void ReplicaNode::setVersion(const ItemVersion& version) {
  if (version.contentVersion == version.metadataVersion) {
    splitVersion_ = false;
    version_.assign(bytesOf(version.contentVersion));
    return;
  }
  // The content part's length goes in front, so the joined parts can be told apart: "ab" with
  // "xyz" is stored as the number 2 and then "abxyz", nine bytes. Without it, "a" with "bxyz"
  // would look the same.
  const auto content = static_cast<std::uint32_t>(version.contentVersion.size());
  std::string both(sizeof content, '\0');
  std::memcpy(both.data(), &content, sizeof content);
  both += bytesOf(version.contentVersion);
  both += bytesOf(version.metadataVersion);
  splitVersion_ = true;
  version_.assign(both);
}

const std::optional<SyncAnchor>& ReplicaNode::anchor() const {
  return rare_ ? rare_->anchor : kNoAnchor;
}

void ReplicaNode::setAnchor(std::optional<SyncAnchor> anchor) {
  // Clearing an anchor that was never set must not allocate a Rare.
  if (!anchor && !rare_) return;
  rare().anchor = std::move(anchor);
}

std::chrono::steady_clock::time_point ReplicaNode::lookedAt() const {
  return rare_ ? rare_->lookedAt : std::chrono::steady_clock::time_point{};
}

void ReplicaNode::setLookedAt(std::chrono::steady_clock::time_point at) {
  // The default time point is what lookedAt() reports without a Rare, so storing it there would
  // add nothing.
  if (at == std::chrono::steady_clock::time_point{} && !rare_) return;
  rare().lookedAt = at;
}

}  // namespace quarro::platform::fileprovider
