// Directory enumeration on the work queue: report, then record what was reported.
#include "FilesEnumerator.hpp"

#include "FilesErrorMapping.hpp"
#include "FilesItem.hpp"
#include "FilesPath.hpp"

namespace quarro::files {

namespace pfp = platform::fileprovider;

pfp::ItemList itemsOf(const std::vector<DavEntry>& entries) {
  pfp::ItemList items;
  items.reserve(entries.size());
  for (const auto& e : entries) items.push_back(std::make_shared<FilesItem>(e));
  return items;
}

pfp::ItemList itemsOf(std::vector<DavEntry>&& entries) {
  pfp::ItemList items;
  items.reserve(entries.size());
  for (auto& e : entries) items.push_back(std::make_shared<FilesItem>(std::move(e)));
  std::vector<DavEntry>().swap(entries);
  return items;
}

std::expected<std::vector<DavEntry>, DavError> FilesEnumerator::children(const DavSession& session,
                                                                         const std::string& path) {
  auto listed = session.list(path, 1);
  if (!listed) return std::unexpected(listed.error());
  const std::string self = DavSession::normalize(path);
  // In place: a second vector would hold a large folder's rows twice while they move.
  std::erase_if(*listed, [&](const DavEntry& e) { return DavSession::normalize(e.path) == self; });
  return listed;
}

void FilesEnumerator::enumerateItems(std::shared_ptr<pfp::EnumerationObserver> observer, const pfp::Page&) {
  enumerateQueue().async([path = path_, session = session_, state = state_, observer] {
    auto s = session();
    if (!s) return observer->finishEnumeratingWithError(mapError(s.error()));
    auto listed = children(**s, path);
    if (!listed) return observer->finishEnumeratingWithError(mapError(listed.error()));
    state->recent.remember(*listed);
    // The snapshot first, so the rows can move into the items: a large folder is held once, not as rows,
    // items and changed rows at the same time. It is kept encoded, far smaller than its map.
    std::string snapshot = state->store.next(path, *listed).encode();
    observer->didEnumerate(itemsOf(std::move(*listed)));
    // Recorded before the enumeration ends: what the caller does with a large folder once it ends (the
    // host gives back the memory its listing passed through) comes after the snapshot is gone.
    state->store.saveEncoded(snapshot, path);
    std::string().swap(snapshot);
    observer->finishEnumerating(std::nullopt);
  });
}

void FilesEnumerator::enumerateChanges(std::shared_ptr<pfp::ChangeObserver> observer,
                                       const pfp::SyncAnchor&) {
  enumerateQueue().async([path = path_, session = session_, state = state_, observer] {
    auto s = session();
    if (!s) return observer->finishEnumeratingWithError(mapError(s.error()));
    auto listed = children(**s, path);
    if (!listed) return observer->finishEnumeratingWithError(mapError(listed.error()));
    state->recent.remember(*listed);
    auto [changes, snapshot] = state->store.diff(path, *listed);
    std::vector<DavEntry>().swap(*listed);
    if (!changes.updated.empty()) observer->didUpdate(itemsOf(std::move(changes.updated)));
    if (!changes.removed.empty()) {
      std::vector<pfp::ItemIdentifier> ids;
      for (const auto& name : changes.removed)
        ids.push_back(FilesPath::identifier(FilesPath::child(path, name)));
      observer->didDeleteItems(ids);
      for (const auto& name : changes.removed) state->store.forget(FilesPath::child(path, name));
    }
    state->store.save(snapshot, path);
    observer->finishEnumeratingChanges({generationAnchor(snapshot.generation)}, false);
  });
}

void FilesEnumerator::currentSyncAnchor(std::function<void(std::optional<pfp::SyncAnchor>)> completion) {
  enumerateQueue().async([path = path_, state = state_, completion = std::move(completion)] {
    const auto stored = state->store.load(path, false);
    completion(pfp::SyncAnchor{generationAnchor(stored ? stored->generation : 0)});
  });
}

}  // namespace quarro::files
