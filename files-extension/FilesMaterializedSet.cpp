// Refreshing the materialized set: changes since the stored anchor when there is one, everything otherwise,
// every wait on the service bounded.
#include "FilesMaterializedSet.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <semaphore>

#include "FilesLog.hpp"
#include "FilesPath.hpp"
#include "quarro/platform/fileprovider/ContentType.hpp"
#include "quarro/platform/fileprovider/DomainLayout.hpp"
#include "quarro/platform/foundation/Base64.hpp"

namespace quarro::files {

namespace pfp = platform::fileprovider;
namespace foundation = platform::foundation;

namespace {

// Brings the set of on-disk directories up to date by driving the service's callback-style
// enumerators from a blocking call. refreshIfNeeded loads the stored paths and anchor once, then
// asks for the delta since that anchor or walks all pages, and hands the result to apply. The two
// observers gather folder paths under their own lock and release a semaphore when a round ends,
// which the collecting loops wait on. apply swaps the set in memory, then saves it and prunes the
// snapshots of directories outside it.
bool isFolder(const pfp::Item& item) {
  const auto type = item.contentType();
  return type && *type == pfp::contentType::kFolder;
}

// Collects one page. A fresh observer serves each page, so one release of `done` stands for one
// finished page.
struct ItemObserver final : pfp::EnumerationObserver {
  std::counting_semaphore<64> done{0};
  std::mutex lock;
  std::set<std::string> directories;
  std::optional<pfp::Page> nextPage;
  std::optional<pfp::FileProviderError> error;

  void didEnumerate(const pfp::ItemList& items) override {
    std::lock_guard guard(lock);
    for (const auto& item : items) {
      if (isFolder(*item)) directories.insert(FilesPath::path(item->itemIdentifier()));
    }
  }
  void finishEnumerating(std::optional<pfp::Page> page) override {
    {
      std::lock_guard guard(lock);
      nextPage = std::move(page);
    }
    // Released after the result is stored and the lock dropped, so the woken collector finds the
    // page token in place and does not block on the mutex.
    done.release();
  }
  void finishEnumeratingWithError(const pfp::FileProviderError& e) override {
    {
      std::lock_guard guard(lock);
      error = e;
    }
    done.release();
  }
  int suggestedPageSize() const override { return 1000; }
};

struct ChangeObserver final : pfp::ChangeObserver {
  std::counting_semaphore<64> done{0};
  std::mutex lock;
  std::set<std::string> directories;
  std::set<std::string> deleted;
  std::optional<pfp::SyncAnchor> anchor;
  bool moreComing = false;
  bool anchorExpired = false;
  std::optional<pfp::FileProviderError> error;

  void didUpdate(const pfp::ItemList& items) override {
    std::lock_guard guard(lock);
    for (const auto& item : items) {
      if (isFolder(*item)) directories.insert(FilesPath::path(item->itemIdentifier()));
    }
  }
  void didDeleteItems(const std::vector<pfp::ItemIdentifier>& ids) override {
    std::lock_guard guard(lock);
    // An identifier carries no content type here, so paths of deleted files land in this set too.
    // They do no harm: erasing a path that the directory set lacks does nothing.
    for (const auto& id : ids) deleted.insert(FilesPath::path(id));
  }
  void finishEnumeratingChanges(const pfp::SyncAnchor& a, bool more) override {
    {
      std::lock_guard guard(lock);
      anchor = a;
      moreComing = more;
    }
    done.release();
  }
  void finishEnumeratingWithError(const pfp::FileProviderError& e) override {
    {
      std::lock_guard guard(lock);
      error = e;
      // Expiry is kept beside the plain error; either one makes collectChanges give up, and the
      // refresh then falls back to a full enumeration.
      anchorExpired = e.isFileProvider(pfp::FileProviderError::syncAnchorExpired);
    }
    done.release();
  }
  int suggestedBatchSize() const override { return 1000; }
};

}  // namespace

void FilesMaterializedStore::save(const FilesSnapshotStore& store, const std::set<std::string>& paths,
                                  const std::optional<std::vector<std::uint8_t>>& anchor) {
  nlohmann::json j = {{"paths", std::vector<std::string>(paths.begin(), paths.end())}};
  // The anchor is raw bytes, which a JSON string cannot hold as they are. Paths "/" and "/a" with
  // anchor bytes 1 and 2 are stored as {"anchor":"AQI=","paths":["/","/a"]}. Without an anchor the
  // key is left out, and a set loaded from that file starts with a full enumeration.
  if (anchor) j["anchor"] = foundation::base64Encode(*anchor);
  if (!store.write("materialized.json", j.dump())) {
    filesLog().error("could not persist the materialized set: {}", "the state folder cannot be written");
  }
}

void FilesMaterializedSet::markStale() {
  std::lock_guard guard(lock_);
  stale_ = true;
}

bool FilesMaterializedSet::contains(const std::string& path) {
  std::lock_guard guard(lock_);
  return paths_.contains(path);
}

std::set<std::string> FilesMaterializedSet::paths() {
  std::lock_guard guard(lock_);
  return paths_;
}

// Holds lock_ only while loading and deciding; the enumeration runs unlocked, so contains and
// paths keep answering from the old set meanwhile. If no enumeration succeeds, that old set stays.
void FilesMaterializedSet::refreshIfNeeded(pfp::Manager* manager) {
  std::optional<SyncAnchor> noted;
  {
    std::lock_guard guard(lock_);
    if (!loaded_) {
      paths_.clear();
      anchor_.reset();
      auto bytes = pfp::readWholeFile(store_.folder() / "materialized.json");
      // Parsing with exceptions off turns malformed text into a discarded value, which is not an
      // object. A missing or damaged file therefore leaves an empty set and no anchor.
      const auto j = bytes ? nlohmann::json::parse(*bytes, nullptr, false) : nlohmann::json();
      if (j.is_object() && j.contains("paths") && j["paths"].is_array()) {
        for (const auto& p : j["paths"]) {
          if (p.is_string()) paths_.insert(p.get<std::string>());
        }
        if (j.contains("anchor") && j["anchor"].is_string()) {
          if (auto bytes = foundation::base64Decode(j["anchor"].get<std::string>()))
            anchor_ = SyncAnchor{std::vector<std::uint8_t>(bytes->begin(), bytes->end())};
        }
      }
      loaded_ = true;
    }
    const auto now = clock_->now();
    // Skipping needs all of these: not stale, an anchor, and a recent refresh. With an anchor and
    // a refresh at second 0, a call at second 59 returns here and one at second 60 goes on.
    // Without an anchor each call enumerates.
    if (!stale_ && anchor_ && lastRefresh_ && now - *lastRefresh_ < kRefreshEvery) return;
    // Cleared before the enumeration, so a markStale arriving while it runs survives and triggers
    // the next refresh.
    stale_ = false;
    lastRefresh_ = now;
    noted = anchor_;
  }
  if (!manager) {
    filesLog().error("materialized set: no manager for the domain");
    return;
  }
  auto enumerator = manager->enumeratorForMaterializedItems();
  if (!enumerator) return;
  if (noted) {
    const auto before = paths();
    if (auto delta = collectChanges(*enumerator, *noted)) {
      std::set<std::string> next = before;
      next.insert(delta->added.begin(), delta->added.end());
      for (const auto& p : delta->removed) next.erase(p);
      // apply adds the root, so it is counted ahead when absent: three paths without "/" are
      // logged as 4. The count is taken before the set is moved away.
      const auto count = next.size() + (next.contains("/") ? 0 : 1);
      apply(std::move(next), delta->anchor);
      filesLog().debug("materialized set: {} directories", count);
    } else if (auto all = collectAll(*enumerator)) {
      apply(std::move(all->first), all->second);
    }
  } else if (auto all = collectAll(*enumerator)) {
    const auto count = all->first.size() + (all->first.contains("/") ? 0 : 1);
    apply(std::move(all->first), all->second);
    filesLog().debug("materialized set: {} directories", count);
  } else {
    filesLog().error("materialized set: full enumeration failed");
  }
  enumerator->invalidate();
}

std::vector<std::string> FilesMaterializedSet::directories(pfp::Manager* manager) {
  refreshIfNeeded(manager);
  auto list = paths();
  std::vector<std::string> out(list.begin(), list.end());
  // Length in characters, not bytes: a UTF-8 continuation byte does not start one.
  const auto characters = [](const std::string& s) {
    // "/é" is three bytes but two characters, so it sorts before "/ab". A parent's path is a
    // shorter prefix of its child's, so parents come first.
    return std::count_if(s.begin(), s.end(),
                         [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
  };
  std::stable_sort(out.begin(), out.end(), [&](const std::string& a, const std::string& b) {
    const auto la = characters(a), lb = characters(b);
    return la != lb ? la < lb : a < b;
  });
  return out;
}

// Replaces the whole set rather than merging; the root is a member whatever the service reported.
// Disk work happens after the lock is released.
void FilesMaterializedSet::apply(std::set<std::string> next, const std::optional<SyncAnchor>& anchor) {
  next.insert("/");
  {
    std::lock_guard guard(lock_);
    paths_ = next;
    anchor_ = anchor;
  }
  FilesMaterializedStore::save(
      store_, next, anchor ? std::optional<std::vector<std::uint8_t>>(anchor->bytes) : std::nullopt);
  store_.prune(next);
}

// Follows batches until the service reports no more, resuming each from the anchor the last one
// returned. An error or timeout in a later batch discards what was gathered, so the caller never
// applies half a delta.
std::optional<FilesMaterializedSet::Delta> FilesMaterializedSet::collectChanges(Enumerator& enumerator,
                                                                                const SyncAnchor& from) {
  if (!enumerator.supportsChanges()) return std::nullopt;
  Delta delta;
  SyncAnchor anchor = from;
  for (;;) {
    auto observer = std::make_shared<ChangeObserver>();
    enumerator.enumerateChanges(observer, anchor);
    // The limit applies to each batch, not the whole loop. The observer is shared, so a callback
    // arriving after a timeout can still have a live object to write to.
    if (!observer->done.try_acquire_for(kWait)) return std::nullopt;
    std::lock_guard guard(observer->lock);
    if (observer->anchorExpired || observer->error) return std::nullopt;
    delta.added.insert(observer->directories.begin(), observer->directories.end());
    delta.removed.insert(observer->deleted.begin(), observer->deleted.end());
    delta.anchor = observer->anchor;
    if (observer->anchor && observer->moreComing) {
      anchor = *observer->anchor;
      continue;
    }
    return delta;
  }
}

std::optional<std::pair<std::set<std::string>, std::optional<pfp::SyncAnchor>>>
FilesMaterializedSet::collectAll(Enumerator& enumerator) {
  std::set<std::string> all;
  pfp::Page page = pfp::Page::initialSortedByName();
  for (;;) {
    auto observer = std::make_shared<ItemObserver>();
    enumerator.enumerateItems(observer, page);
    if (!observer->done.try_acquire_for(kWait)) return std::nullopt;
    std::lock_guard guard(observer->lock);
    if (observer->error) return std::nullopt;
    all.insert(observer->directories.begin(), observer->directories.end());
    if (!observer->nextPage) break;
    page = *observer->nextPage;
  }
  // An absent anchor does not fail the collection: the paths are still applied, and the next
  // refresh enumerates everything again.
  return std::make_pair(std::move(all), currentAnchor(enumerator));
}

std::optional<pfp::SyncAnchor> FilesMaterializedSet::currentAnchor(Enumerator& enumerator) {
  if (!enumerator.supportsCurrentSyncAnchor()) return std::nullopt;
  struct Waiter {
    std::counting_semaphore<64> done{0};
    std::mutex lock;
    std::optional<SyncAnchor> anchor;
  };
  // The completion shares ownership of the waiter, since it may run after the wait below has timed
  // out and this function has returned.
  auto waiter = std::make_shared<Waiter>();
  enumerator.currentSyncAnchor([waiter](std::optional<SyncAnchor> a) {
    {
      std::lock_guard guard(waiter->lock);
      waiter->anchor = std::move(a);
    }
    waiter->done.release();
  });
  if (!waiter->done.try_acquire_for(kWait)) return std::nullopt;
  std::lock_guard guard(waiter->lock);
  return waiter->anchor;
}

}  // namespace quarro::files
