// Enumerates one directory of the share: its children as items, and the changes since its stored snapshot,
// whose generation is the sync anchor.
#pragma once

#include <memory>
#include <string>

#include "FilesDomainState.hpp"
#include "FilesSessionProvider.hpp"
#include "quarro/platform/fileprovider/Enumerator.hpp"

namespace quarro::files {

class FilesEnumerator final : public platform::fileprovider::Enumerator {
 public:
  FilesEnumerator(std::string path, FilesSessionProvider session, std::shared_ptr<FilesDomainState> state)
      : path_(std::move(path)), session_(std::move(session)), state_(std::move(state)) {}

  void enumerateItems(std::shared_ptr<platform::fileprovider::EnumerationObserver> observer,
                      const platform::fileprovider::Page& page) override;
  void enumerateChanges(std::shared_ptr<platform::fileprovider::ChangeObserver> observer,
                        const platform::fileprovider::SyncAnchor& anchor) override;
  void currentSyncAnchor(
      std::function<void(std::optional<platform::fileprovider::SyncAnchor>)> completion) override;

  // The directory's children: a depth-1 listing without the directory itself.
  static std::expected<std::vector<DavEntry>, DavError> children(const DavSession& session,
                                                                 const std::string& path);

 private:
  const std::string path_;
  const FilesSessionProvider session_;
  const std::shared_ptr<FilesDomainState> state_;
};

platform::fileprovider::ItemList itemsOf(const std::vector<DavEntry>& entries);
// The rows move into the items and their vector is freed.
platform::fileprovider::ItemList itemsOf(std::vector<DavEntry>&& entries);

}  // namespace quarro::files
