// Item properties of a listing row.
#include "FilesItem.hpp"

#include <fmt/format.h>

#include "FilesPath.hpp"
#include "quarro/platform/fileprovider/ContentType.hpp"

namespace quarro::files {

namespace contentType = platform::fileprovider::contentType;

DavEntry FilesItem::rootEntry(const std::string& displayName) {
  return {"/", displayName, true, 0, {}, {}};
}

platform::fileprovider::ItemIdentifier FilesItem::itemIdentifier() const {
  return FilesPath::identifier(entry_.path);
}

platform::fileprovider::ItemIdentifier FilesItem::parentItemIdentifier() const {
  return FilesPath::identifier(FilesPath::parent(entry_.path));
}

std::optional<std::string> FilesItem::contentType() const {
  if (entry_.isDir) return contentType::kFolder;
  return contentType::forFileName(entry_.name);
}

std::optional<std::uint64_t> FilesItem::documentSize() const {
  if (entry_.isDir) return std::nullopt;
  return entry_.size;
}

std::string FilesItem::versionText() const {
  // A weak tag names the same validator as its strong form (a server marks a tag weak while the file is
  // less than a second old), so both give one version.
  if (!entry_.version.empty()) return entry_.version;
  if (entry_.etag.starts_with("W/") && entry_.etag.size() > 2) return entry_.etag.substr(2);
  if (!entry_.etag.empty()) return entry_.etag;
  const double seconds =
      entry_.mtime
          ? std::chrono::duration_cast<std::chrono::duration<double>>(entry_.mtime->time_since_epoch())
                .count()
          : 0.0;
  // Without a tag the time is only to the second: the size beside it tells a save within the same second
  // that changed the length. A folder's size says nothing.
  if (entry_.isDir) return fmt::format("{:.1f}", seconds);
  return fmt::format("{:.1f}/{}", seconds, entry_.size);
}

platform::fileprovider::ItemVersion FilesItem::itemVersion() const {
  const std::string text = versionText();
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  return {bytes, bytes};
}

}  // namespace quarro::files
