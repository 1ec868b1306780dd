// Items of listing rows: identifiers, parents, types, sizes, versions and capabilities.
#include <gtest/gtest.h>

#include "FilesItem.hpp"
#include "FilesPath.hpp"

namespace quarro::files {
namespace {

using platform::fileprovider::ItemIdentifier;
using Seconds = std::chrono::system_clock::time_point;

// The size is fixed at 12, which is where the "/12" in the version texts below comes from. The
// name is copied out before the path is moved into the entry.
DavEntry file(std::string path, std::string etag = {}, std::optional<Seconds> mtime = {}) {
  const std::string name = path.substr(path.rfind('/') + 1);
  return {std::move(path), name, false, 12, mtime, std::move(etag)};
}

// A slash at the end does not count as a level, the root is its own parent, and a bare name
// without a slash belongs to the root. A relative path stays relative: "a/b" gives "a".
TEST(FilesPath, ParentOfEachShape) {
  const std::pair<const char*, const char*> cases[] = {{"/a", "/"}, {"/a/b", "/a"}, {"/a/b/", "/a"},
                                                       {"/", "/"},  {"a", "/"},     {"a/b", "a"}};
  for (const auto& [path, parent] : cases) EXPECT_EQ(FilesPath::parent(path), parent) << path;
  EXPECT_EQ(FilesPath::child("/", "x"), "/x");
  EXPECT_EQ(FilesPath::child("/docs/", "x"), "/docs/x");
  EXPECT_EQ(FilesPath::path(ItemIdentifier::rootContainer()), "/");
  EXPECT_EQ(FilesPath::identifier("/"), ItemIdentifier::rootContainer());
}

TEST(FilesItem, IdentifiersParentsAndTypes) {
  const FilesItem pdf(file("/docs/report.pdf"));
  EXPECT_EQ(pdf.itemIdentifier().rawValue, "/docs/report.pdf");
  EXPECT_EQ(pdf.parentItemIdentifier().rawValue, "/docs");
  EXPECT_EQ(pdf.contentType(), "application/pdf");
  // The entry does carry 4096 bytes, as servers report for directories, and the item has to hide
  // them.
  const FilesItem docs(DavEntry{"/docs", "docs", true, 4096, {}, {}});
  EXPECT_EQ(docs.parentItemIdentifier(), ItemIdentifier::rootContainer());
  EXPECT_EQ(docs.documentSize(), std::nullopt) << "a directory reports no size";
  const FilesItem root(FilesItem::rootEntry("Shared"));
  EXPECT_EQ(root.itemIdentifier(), ItemIdentifier::rootContainer());
  EXPECT_EQ(root.parentItemIdentifier(), ItemIdentifier::rootContainer());
  EXPECT_EQ(root.filename(), "Shared");
  EXPECT_EQ(root.contentType(), "inode/directory");

  // Being a directory wins over the extension, so "photos.jpg" is a folder here. Extensions are
  // matched without regard to case, and a missing or unknown one falls back to the general type.
  const std::pair<DavEntry, const char*> types[] = {
      {file("/Makefile"), "application/octet-stream"},
      {file("/archive.unknownext"), "application/octet-stream"},
      {DavEntry{"/photos.jpg", "photos.jpg", true, 0, {}, {}}, "inode/directory"},
      {file("/notes.TXT"), "text/plain"},
  };
  for (const auto& [entry, type] : types) EXPECT_EQ(FilesItem(entry).contentType(), type) << entry.path;
}

TEST(FilesItem, VersionsAndCapabilities) {
  // Tags win over date and size. Without them a missing date counts as 0, and /c and /d differ by
  // their size alone. The directory /e gets no size part, so its 4096 bytes do not show.
  const std::pair<DavEntry, const char*> versions[] = {
      {file("/a", "abc123"), "abc123"},
      // A tag the server marks weak while the file is young is the same version as its strong form.
      {file("/w", "W/abc123"), "abc123"},
      // Without a tag, the size beside the second: a save in the same second that changed the length is
      // another version.
      {file("/b"), "0.0/12"},
      {file("/c", {}, Seconds(std::chrono::seconds(1700000000))), "1700000000.0/12"},
      {DavEntry{"/d", "d", false, 13, Seconds(std::chrono::seconds(1700000000)), {}}, "1700000000.0/13"},
      {DavEntry{"/e", "e", true, 4096, Seconds(std::chrono::seconds(1700000000)), {}}, "1700000000.0"},
  };
  for (const auto& [entry, text] : versions) {
    const auto v = FilesItem(entry).itemVersion();
    EXPECT_EQ(std::string(v.contentVersion.begin(), v.contentVersion.end()), text);
    // Content and metadata share one version, so a change to either is seen as a change to both.
    EXPECT_EQ(v.contentVersion, v.metadataVersion);
  }
  EXPECT_EQ(FilesItem(file("/a")).capabilities(), 47u);
  EXPECT_EQ(FilesItem(FilesItem::rootEntry("x")).capabilities(), 47u);
}

}  // namespace
}  // namespace quarro::files
