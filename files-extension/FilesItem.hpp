// The file-provider item of one listing row, every property computed from the row.
#pragma once

#include "DavEntry.hpp"
#include "quarro/platform/fileprovider/Item.hpp"

namespace quarro::files {

class FilesItem final : public platform::fileprovider::Item {
 public:
  // Reading, writing, reparenting, renaming and deleting; no trash, eviction or exclusion.
  static constexpr std::uint32_t kCapabilities = 47;

  explicit FilesItem(DavEntry entry) : entry_(std::move(entry)) {}
  // The share's root, answered without asking the host.
  static DavEntry rootEntry(const std::string& displayName);

  const DavEntry& entry() const { return entry_; }
  platform::fileprovider::ItemIdentifier itemIdentifier() const override;
  platform::fileprovider::ItemIdentifier parentItemIdentifier() const override;
  std::string filename() const override { return entry_.name; }
  std::optional<std::string> contentType() const override;
  std::optional<std::uint64_t> documentSize() const override;
  std::optional<std::chrono::system_clock::time_point> contentModificationDate() const override {
    return entry_.mtime;
  }
  platform::fileprovider::ItemVersion itemVersion() const override;
  std::uint32_t capabilities() const override { return kCapabilities; }
  // The text both versions are made of: the row's own version when it has one, else the etag, else the
  // modification time with one decimal.
  std::string versionText() const;

 private:
  DavEntry entry_;
};

}  // namespace quarro::files
