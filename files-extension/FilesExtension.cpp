// Entry points: each returns its progress at once and completes exactly once from the global queue.
#include "FilesExtension.hpp"

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "FilesDomainConfigStore.hpp"
#include "FilesEnumerator.hpp"
#include "FilesErrorMapping.hpp"
#include "FilesItem.hpp"
#include "FilesLog.hpp"
#include "FilesMaterializedSet.hpp"
#include "FilesPath.hpp"
#include "FilesTransfer.hpp"
#include "WorkingSetEnumerator.hpp"
#include "quarro/platform/fileprovider/ContentType.hpp"
#include "quarro/platform/foundation/Uuid.hpp"

namespace quarro::files {

namespace pfp = platform::fileprovider;
namespace fs = std::filesystem;
using pfp::FileProviderError;
using pfp::ItemIdentifier;

namespace {

std::string newName() {
  return platform::foundation::Uuid::random().uuidString();
}

pfp::ItemPointer itemOf(DavEntry entry) {
  return std::make_shared<FilesItem>(std::move(entry));
}

FileProviderError conflict() {
  return FileProviderError::fileProvider(FileProviderError::cannotSynchronize);
}

// What a write may overwrite: the item as it is now, when its version is still `expected`. The server
// checks the tag again in the write itself, so a change landing after this look is not overwritten either.
// None when the item changed; the precondition when it may go ahead.
std::expected<bridge::QuarroDavPrecondition, FileProviderError> preconditionFor(
    const DavSession& session, const std::string& path, const pfp::ItemVersion& expected) {
  auto current = session.stat(path);
  if (!current && current.error().isStatus(404)) return bridge::QuarroDavPrecondition{{}, true};
  if (!current) return std::unexpected(mapError(current.error()));
  if (FilesItem(*current).itemVersion().contentVersion != expected.contentVersion)
    return std::unexpected(conflict());
  return bridge::QuarroDavPrecondition{current->etag, false};
}

// Uploads over the version the change was based on and nothing newer. A refusal may only mean the server
// turned a weak tag strong meanwhile, so the look is taken once more before it counts as a conflict.
std::expected<void, FileProviderError> uploadOver(const DavSession& session, const std::string& path,
                                                  const fs::path& contents, const pfp::ItemVersion& base,
                                                  pfp::Progress& progress) {
  if (base.contentVersion.empty()) {
    if (auto sent = session.upload(path, contents, progress); !sent)
      return std::unexpected(mapError(sent.error()));
    return {};
  }
  for (int attempt = 0;; ++attempt) {
    auto precondition = preconditionFor(session, path, base);
    if (!precondition) return std::unexpected(precondition.error());
    auto sent = session.upload(path, contents, progress, *precondition);
    if (sent) return {};
    if (!sent.error().isStatus(412)) return std::unexpected(mapError(sent.error()));
    if (attempt == 1) return std::unexpected(conflict());
  }
}

// A move replaces an item at the destination only at the version the caller saw; without one it replaces
// nothing and an item found there is a collision.
std::expected<void, FileProviderError> moveOnHost(const DavSession& session, const std::string& from,
                                                  const std::string& to,
                                                  const std::optional<pfp::ItemVersion>& replacing) {
  for (int attempt = 0;; ++attempt) {
    bridge::QuarroDavPrecondition destination{{}, true};
    if (replacing) {
      auto precondition = preconditionFor(session, to, *replacing);
      if (!precondition) return std::unexpected(precondition.error());
      destination = *precondition;
      // A destination without a tag cannot be checked by the server; it was checked just now.
      if (destination.etag.empty() && !destination.mustBeAbsent) {
        if (auto moved = session.move(from, to); !moved) return std::unexpected(mapError(moved.error()));
        return {};
      }
    }
    auto moved = session.move(from, to, destination);
    if (moved) return {};
    if (!moved.error().isStatus(412)) return std::unexpected(mapError(moved.error()));
    if (!replacing)
      return std::unexpected(FileProviderError::fileProvider(FileProviderError::filenameCollision));
    if (attempt == 1) return std::unexpected(conflict());
  }
}

// A removal takes a file only at the version the caller saw, as a write does: a newer one stays. A folder's
// own version says nothing of what is in it, which the caller looked at just before.
std::expected<void, FileProviderError> removeFromHost(const DavSession& session, const std::string& path,
                                                      const pfp::ItemVersion& base) {
  const auto removed = [](std::expected<void, DavError> gone) -> std::expected<void, FileProviderError> {
    if (!gone) return std::unexpected(mapError(gone.error()));
    return {};
  };
  if (base.contentVersion.empty()) return removed(session.remove(path));
  for (int attempt = 0;; ++attempt) {
    auto current = session.stat(path);
    if (!current && current.error().isStatus(404)) return {};
    if (!current) return std::unexpected(mapError(current.error()));
    if (current->isDir) return removed(session.remove(path));
    if (FilesItem(*current).itemVersion().contentVersion != base.contentVersion)
      return std::unexpected(conflict());
    // A version without a tag cannot be checked by the server; it was checked just now.
    if (current->etag.empty()) return removed(session.remove(path));
    auto gone = session.remove(path, {current->etag, false});
    if (gone) return {};
    if (!gone.error().isStatus(412)) return std::unexpected(mapError(gone.error()));
    // A refusal may only mean the server turned a weak tag strong meanwhile: looked at once more.
    if (attempt == 1) return std::unexpected(conflict());
  }
}

// A completion that answers once, and what answers it with EIO when its work throws.
template <typename C>
class AnswerOnce {
 public:
  explicit AnswerOnce(C completion) : state_(std::make_shared<State>(std::move(completion))) {}
  template <typename A>
  void operator()(A&& answer) const {
    if (!state_->answered.exchange(true)) state_->completion(std::forward<A>(answer));
  }
  std::function<void()> failed() const {
    return [*this] { (*this)(std::unexpected(FileProviderError::posix(EIO, "the extension failed"))); };
  }

 private:
  struct State {
    explicit State(C c) : completion(std::move(c)) {}
    C completion;
    std::atomic<bool> answered{false};
  };
  std::shared_ptr<State> state_;
};

// Work that throws still answers its caller, who would otherwise wait for an answer that cannot come.
void guarded(const char* operation, const std::function<void()>& work, const std::function<void()>& failed) {
  try {
    work();
    return;
  } catch (const std::exception& e) {
    filesLog().error("{} failed: {}", operation, e.what());
  } catch (...) {
    filesLog().error("{} failed", operation);
  }
  failed();
}

// The global queue, for work answered through `failed` when it throws.
struct GuardedQueue {
  const char* operation;
  std::function<void()> failed;
  void async(std::function<void()> work) const {
    globalQueue().async([operation = operation, failed = failed, work = std::move(work)] {
      guarded(operation, work, failed);
    });
  }
};

// A download that brought another number of bytes than the host lists is never the file: the host is asked
// again (lighttpd answers a GET with the size it noted earlier in the same second, and the first bytes of
// what is there now), and one that stays short is a failure. A retry lands in the destination itself, so a
// reader that already holds it reads the whole file.
std::expected<void, FilesError> wholeAsListed(const DavSession& session, DavEntry& entry,
                                              const fs::path& destination, pfp::Progress& progress) {
  constexpr std::array<std::chrono::milliseconds, 3> kPauses{
      std::chrono::milliseconds(300), std::chrono::milliseconds(700), std::chrono::milliseconds(1500)};
  const fs::path again = destination.string() + ".again";
  std::error_code ec;
  std::uint64_t got = fs::file_size(destination, ec);
  if (ec) return std::unexpected(FileProviderError::posix(EIO, "the downloaded file is gone"));
  for (std::size_t attempt = 0;; ++attempt) {
    if (got == entry.size) return {};
    auto now = session.stat(entry.path);
    if (!now) return std::unexpected(now.error());
    entry = std::move(*now);
    // It is that size now: what came is the file as it is.
    if (got == entry.size) return {};
    if (attempt == kPauses.size() || progress.isCancelled()) break;
    std::this_thread::sleep_for(kPauses[attempt]);
    auto quiet = pfp::Progress::withTotal(1);
    auto done = session.download(entry.path, entry.size, again, *quiet, entry.etag);
    if (!done) {
      ::unlink(again.c_str());
      return done;
    }
    got = fs::file_size(again, ec);
    if (!ec) fs::copy_file(again, destination, fs::copy_options::overwrite_existing, ec);
    ::unlink(again.c_str());
    if (ec) return std::unexpected(FileProviderError::posix(ec.value()));
    progress.setTotalUnitCount(static_cast<std::int64_t>(std::max<std::uint64_t>(got, 1)));
    FilesTransfer::finish(progress);
  }
  filesLog().warning("{} came as {} bytes of the {} the host lists; not shown", entry.path, got, entry.size);
  return std::unexpected(FileProviderError::posix(EIO, "the host sent fewer or more bytes than it lists"));
}

}  // namespace

std::shared_ptr<FilesExtension> FilesExtension::make(const pfp::Domain& domain, const fs::path& home,
                                                     pfp::ManagerLookup managerLookup,
                                                     platform::dispatch::Clock& clock) {
  return std::make_shared<FilesExtension>(
      domain, FilesDomainState::forDomain(domain, home, std::move(managerLookup), clock));
}

FilesExtension::FilesExtension(pfp::Domain domain, std::shared_ptr<FilesDomainState> state)
    : domain_(std::move(domain)),
      state_(std::move(state)),
      configFile_(bridge::FilesDomainConfigStore::configUrl(state_->home, domain_.identifier)) {}

std::expected<std::shared_ptr<DavSession>, FilesError> FilesExtension::davSession() {
  std::lock_guard guard(lock_);
  auto bytes = bridge::FilesDomainConfigStore::read(configFile_);
  if (!bytes) return std::unexpected(FileProviderError::fileProvider(FileProviderError::notAuthenticated));
  // The file is read for every operation; decoding the same bytes again would give the same configuration.
  if (cached_ && *bytes == cachedFrom_) return cached_;
  auto config = bridge::FilesDomainConfig::decode(*bytes);
  if (!config) return std::unexpected(FileProviderError::fileProvider(FileProviderError::notAuthenticated));
  if (cached_ && cached_->config() == *config) {
    cachedFrom_ = std::move(*bytes);
    return cached_;
  }
  if (cached_) state_->feed.reset(domain_.identifier);
  auto made = DavSession::make(*config);
  if (!made) return std::unexpected(made.error());
  cached_ = *made;
  cachedFrom_ = std::move(*bytes);
  return cached_;
}

FilesSessionProvider FilesExtension::sessionProvider() {
  return [self = shared_from_this()] { return self->davSession(); };
}

std::shared_ptr<pfp::Progress> FilesExtension::run(const char* operation, std::function<void()> failed,
                                                   std::function<void()> work, bool finishAfter) {
  auto progress = pfp::Progress::withTotal(1);
  globalQueue().async([operation, failed = std::move(failed), work = std::move(work), progress, finishAfter,
                       self = shared_from_this()] {
    guarded(operation, work, failed);
    if (finishAfter) FilesTransfer::finish(*progress);
  });
  return progress;
}

std::shared_ptr<pfp::Progress> FilesExtension::item(const ItemIdentifier& identifier,
                                                    pfp::ItemCompletion completion) {
  const AnswerOnce answer(std::move(completion));
  return run(
      "item", answer.failed(),
      [this, identifier, completion = answer] {
        if (identifier == ItemIdentifier::rootContainer()) {
          return completion(itemOf(FilesItem::rootEntry(domain_.displayName)));
        }
        if (identifier == ItemIdentifier::trashContainer() || identifier == ItemIdentifier::workingSet()) {
          return completion(std::unexpected(FileProviderError::fileProvider(FileProviderError::noSuchItem)));
        }
        auto session = davSession();
        if (!session) return completion(std::unexpected(mapError(session.error())));
        auto entry = (*session)->stat(FilesPath::path(identifier));
        if (!entry) return completion(std::unexpected(mapError(entry.error())));
        completion(itemOf(*entry));
      },
      true);
}

std::shared_ptr<pfp::Progress> FilesExtension::fetchContents(const ItemIdentifier& identifier,
                                                             const std::optional<pfp::ItemVersion>& version,
                                                             pfp::FetchCompletion completion) {
  auto progress = pfp::Progress::withTotal(1);
  const AnswerOnce answer(std::move(completion));
  GuardedQueue{"fetchContents", answer.failed()}.async(
      [this, self = shared_from_this(), identifier, version, progress, completion = answer] {
        auto session = davSession();
        if (!session) return completion(std::unexpected(mapError(session.error())));
        const std::string path = FilesPath::path(identifier);
        // The version a listing just showed is read without a look of its own; what the read brings says
        // whether it still holds.
        const auto listed = version ? state_->recent.find(path, *version) : std::nullopt;
        auto entry = listed ? std::expected<DavEntry, DavError>(*listed) : (*session)->stat(path);
        if (!entry) return completion(std::unexpected(mapError(entry.error())));
        fs::path folder;
        if (auto manager = state_->manager()) {
          auto given = manager->temporaryDirectory();
          if (!given) return completion(std::unexpected(given.error()));
          folder = *given;
        } else {
          folder = fs::temp_directory_path();
        }
        const fs::path destination = folder / newName();
        auto done = (*session)->download(entry->path, entry->size, destination, *progress, entry->etag);
        std::error_code ec;
        if (listed && !progress->isCancelled() &&
            (!done || fs::file_size(destination, ec) != entry->size || ec)) {
          // The file changed since it was listed: what it is now is looked at, and read again unless a reader
          // already has bytes of the first attempt.
          state_->recent.forget(path);
          auto now = (*session)->stat(path);
          if (!done && now && progress->completedUnitCount() == 0) {
            done = (*session)->download(now->path, now->size, destination, *progress, now->etag);
          }
          if (done && !now) done = std::unexpected(now.error());
          if (now) entry = std::move(now);
        }
        if (done && !progress->isCancelled()) done = wholeAsListed(**session, *entry, destination, *progress);
        // The reader that asked left once its bytes were in, before they were looked at: they are kept as
        // the listed version only when they are what the listing said.
        if (done && progress->isCancelled() && (fs::file_size(destination, ec) != entry->size || ec))
          done = std::unexpected(FileProviderError::cancelled());
        if (!done) {
          ::unlink(destination.c_str());
          return completion(std::unexpected(mapError(done.error())));
        }
        completion(pfp::FetchedContents{destination, itemOf(*entry)});
      });
  return progress;
}

std::shared_ptr<pfp::Progress> FilesExtension::createItem(const pfp::ItemTemplate& itemTemplate,
                                                          const std::optional<fs::path>& contents,
                                                          std::uint32_t options,
                                                          pfp::ItemCompletion completion) {
  auto progress = pfp::Progress::withTotal(1);
  const AnswerOnce answer(std::move(completion));
  GuardedQueue{"createItem", answer.failed()}.async([this, self = shared_from_this(), itemTemplate, contents,
                                                     options, progress, completion = answer] {
    auto session = davSession();
    if (!session) return completion(std::unexpected(mapError(session.error())));
    if (DavSession::unsafeName(itemTemplate.filename)) {
      return completion(std::unexpected(FileProviderError::posix(EINVAL, "not a usable file name")));
    }
    const std::string path =
        FilesPath::child(FilesPath::path(itemTemplate.parentItemIdentifier), itemTemplate.filename);
    const bool mayExist = options & pfp::createOption::mayAlreadyExist;
    const bool folder = itemTemplate.contentType && *itemTemplate.contentType == pfp::contentType::kFolder;
    if (folder) {
      auto made = (*session)->mkcol(path);
      if (!made && !(made.error().isStatus(405) && mayExist))
        return completion(std::unexpected(mapError(made.error())));
    } else {
      // A file of that name that appeared on the host meanwhile is never overwritten by a create; what our
      // own streamed create of it left there is no such file.
      if (!mayExist && !(*session)->removeOwnPartial(path)) {
        if (auto there = (*session)->stat(path); there) {
          return completion(
              std::unexpected(FileProviderError::fileProvider(FileProviderError::filenameCollision)));
        } else if (!there.error().isStatus(404)) {
          return completion(std::unexpected(mapError(there.error())));
        }
      }
      std::expected<void, DavError> sent;
      if (contents) {
        sent = (*session)->upload(path, *contents, *progress);
      } else {
        const fs::path empty = fs::temp_directory_path() / newName();
        if (FILE* f = std::fopen(empty.c_str(), "wb")) std::fclose(f);
        sent = (*session)->upload(path, empty, *progress);
        ::unlink(empty.c_str());
      }
      if (!sent) return completion(std::unexpected(mapError(sent.error())));
    }
    auto entry = (*session)->stat(path);
    if (!entry) return completion(std::unexpected(mapError(entry.error())));
    FilesTransfer::finish(*progress);
    completion(itemOf(*entry));
  });
  return progress;
}

std::shared_ptr<pfp::Progress> FilesExtension::modifyItem(const ItemIdentifier& identifier,
                                                          const pfp::ItemTemplate& itemTemplate,
                                                          const pfp::ItemVersion& baseVersion,
                                                          std::uint32_t changedFields,
                                                          const std::optional<fs::path>& contents,
                                                          pfp::ItemCompletion completion) {
  auto progress = pfp::Progress::withTotal(1);
  const AnswerOnce answer(std::move(completion));
  GuardedQueue{"modifyItem", answer.failed()}.async([this, self = shared_from_this(), identifier,
                                                     itemTemplate, baseVersion, changedFields, contents,
                                                     progress, completion = answer] {
    auto session = davSession();
    if (!session) return completion(std::unexpected(mapError(session.error())));
    std::string path = FilesPath::path(identifier);
    if (changedFields & (pfp::field::filename | pfp::field::parentItemIdentifier)) {
      if (DavSession::unsafeName(itemTemplate.filename)) {
        return completion(std::unexpected(FileProviderError::posix(EINVAL, "not a usable file name")));
      }
      const std::string target =
          FilesPath::child(FilesPath::path(itemTemplate.parentItemIdentifier), itemTemplate.filename);
      if (target != path) {
        if (auto moved = moveOnHost(**session, path, target, itemTemplate.replacing); !moved)
          return completion(std::unexpected(moved.error()));
        path = target;
      }
    }
    if ((changedFields & pfp::field::contents) && contents) {
      if (auto sent = uploadOver(**session, path, *contents, baseVersion, *progress); !sent)
        return completion(std::unexpected(sent.error()));
    }
    auto entry = (*session)->stat(path);
    if (!entry) return completion(std::unexpected(mapError(entry.error())));
    FilesTransfer::finish(*progress);
    completion(itemOf(*entry));
  });
  return progress;
}

std::shared_ptr<pfp::Progress> FilesExtension::writeContents(const pfp::ItemTemplate& itemTemplate,
                                                             const std::optional<ItemIdentifier>& identifier,
                                                             const pfp::ItemVersion& baseVersion,
                                                             std::shared_ptr<pfp::GrowingContents> contents,
                                                             pfp::ItemCompletion completion) {
  auto progress = pfp::Progress::withTotal(1);
  const AnswerOnce answer(std::move(completion));
  // Whatever ends the upload early, the writer must not wait for it.
  const GuardedQueue queue{"writeContents", [contents, failed = answer.failed()] {
                             contents->giveUp();
                             failed();
                           }};
  queue.async([this, self = shared_from_this(), itemTemplate, identifier, baseVersion, contents, progress,
               completion = answer] {
    // Whatever ends the upload early, the writer must not wait for it.
    auto fail = [&](FileProviderError error) {
      contents->giveUp();
      completion(std::unexpected(std::move(error)));
    };
    auto session = davSession();
    if (!session) return fail(mapError(session.error()));
    if (!identifier && DavSession::unsafeName(itemTemplate.filename))
      return fail(FileProviderError::posix(EINVAL, "not a usable file name"));
    const std::string path = identifier ? FilesPath::path(*identifier)
                                        : FilesPath::child(FilesPath::path(itemTemplate.parentItemIdentifier),
                                                           itemTemplate.filename);
    // The same condition as a write of the whole file, looked at when it starts and once more before the
    // server may take the upload, since the file may be written for a long time: a version that appeared
    // meanwhile is never overwritten. A new file on a host that refuses its upload over one that is there
    // needs neither look.
    bridge::QuarroDavPrecondition precondition{{}, true};
    std::function<bool()> stillSo;
    if (!identifier) {
      // What was there may be what is left of our own given-up create: that goes first.
      const bool ownRemoved = (*session)->removeOwnPartial(path);
      if (!(*session)->refusesCreateOverFile(FilesPath::parent(path))) {
        if (ownRemoved) {
          // what was there was ours alone, and is gone
        } else if (auto there = (*session)->stat(path); there) {
          return fail(FileProviderError::fileProvider(FileProviderError::filenameCollision));
        } else if (!there.error().isStatus(404)) {
          return fail(mapError(there.error()));
        }
        stillSo = [&] {
          auto there = (*session)->stat(path);
          return !there && there.error().isStatus(404);
        };
      }
    } else if (baseVersion.contentVersion.empty()) {
      precondition = {};
    } else {
      auto seen = preconditionFor(**session, path, baseVersion);
      if (!seen) return fail(seen.error());
      precondition = *seen;
      stillSo = [&] { return preconditionFor(**session, path, baseVersion).has_value(); };
    }
    if (auto sent = (*session)->uploadGrowing(path, *contents, *progress, precondition, stillSo); !sent)
      return fail(sent.error().isStatus(412) ? conflict() : mapError(sent.error()));
    auto entry = (*session)->stat(path);
    if (!entry) return completion(std::unexpected(mapError(entry.error())));
    FilesTransfer::finish(*progress);
    completion(itemOf(*entry));
  });
  return progress;
}

std::shared_ptr<pfp::Progress> FilesExtension::deleteItem(const ItemIdentifier& identifier,
                                                          const pfp::ItemVersion& baseVersion,
                                                          pfp::DeleteCompletion completion) {
  const AnswerOnce answer(std::move(completion));
  return run(
      "deleteItem", answer.failed(),
      [this, identifier, baseVersion, completion = answer] {
        auto session = davSession();
        if (!session) return completion(std::unexpected(mapError(session.error())));
        completion(removeFromHost(**session, FilesPath::path(identifier), baseVersion));
      },
      true);
}

std::expected<std::shared_ptr<pfp::Enumerator>, FileProviderError> FilesExtension::enumerator(
    const ItemIdentifier& container) {
  if (container == ItemIdentifier::workingSet()) {
    return std::make_shared<WorkingSetEnumerator>(sessionProvider(), state_);
  }
  if (container == ItemIdentifier::trashContainer()) {
    return std::unexpected(FileProviderError::fileProvider(FileProviderError::noSuchItem));
  }
  return std::make_shared<FilesEnumerator>(FilesPath::path(container), sessionProvider(), state_);
}

void FilesExtension::materializedItemsDidChange(std::function<void()> completion) {
  state_->materialized->markStale();
  if (completion) completion();
}

}  // namespace quarro::files
