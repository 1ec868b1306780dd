// The sweep: one feed poll, then listings in queue order until the queue is empty or the deadline passes;
// all changes reach the service in one update call and one deletion call.
#include "WorkingSetEnumerator.hpp"

#include <set>

#include "FilesEnumerator.hpp"
#include "FilesErrorMapping.hpp"
#include "FilesItem.hpp"
#include "FilesLog.hpp"
#include "FilesMaterializedSet.hpp"
#include "FilesPath.hpp"

namespace quarro::files {

namespace pfp = platform::fileprovider;

void WorkingSetEnumerator::enumerateItems(std::shared_ptr<pfp::EnumerationObserver> observer,
                                          const pfp::Page&) {
  // No items are listed here: the enumeration ends at once and without a next page.
  observer->finishEnumerating(std::nullopt);
}

// The anchor passed in is not read: what changed is decided by the stored snapshots, so a request
// gets either a sweep or, when none is due, the current generation with no changes.
void WorkingSetEnumerator::enumerateChanges(std::shared_ptr<pfp::ChangeObserver> observer,
                                            const pfp::SyncAnchor&) {
  auto& ws = state_->workingSet;
  bool due = false;
  {
    // Checking and claiming `sweeping` under one lock keeps two requests from both starting a
    // sweep. The interval runs from the end of the last sweep: with the feed answering, one that
    // ended at 10 s lets the next start at 12 s, otherwise at 20 s.
    std::lock_guard guard(ws.lock);
    const auto interval = ws.feedAnswering ? std::chrono::seconds(2) : std::chrono::seconds(10);
    due = !ws.sweeping && (!ws.lastSweep || state_->clock.now() - *ws.lastSweep >= interval);
    if (due) ws.sweeping = true;
  }
  if (due) {
    // The job holds its own copies of the session provider and the state, so it doesn't need this
    // enumerator to live on.
    enumerateQueue().async([session = session_, state = state_, observer] {
      WorkingSetEnumerator worker(session, state);
      worker.sweep(*observer);
      std::lock_guard guard(state->workingSet.lock);
      state->workingSet.sweeping = false;
      state->workingSet.lastSweep = state->clock.now();
    });
  } else {
    enumerateQueue().async([state = state_, observer] {
      observer->finishEnumeratingChanges({generationAnchor(state->store.sweepGeneration())}, false);
    });
  }
}

void WorkingSetEnumerator::currentSyncAnchor(std::function<void(std::optional<pfp::SyncAnchor>)> completion) {
  // The generation is read when the job runs, not when the anchor is asked for.
  enumerateQueue().async([state = state_, completion = std::move(completion)] {
    completion(pfp::SyncAnchor{generationAnchor(state->store.sweepGeneration())});
  });
}

// Duplicates may stay in the queue, as the sweep skips paths it has visited. The window wraps:
// with 10 directories, a rotation of 8 and the cursor at 6, it takes 6 to 9, then 0 to 3, and
// leaves the cursor at 4.
std::deque<std::string> WorkingSetEnumerator::startingQueue(FilesWorkingSetState& ws,
                                                            const std::vector<std::string>& sorted,
                                                            const std::vector<std::string>& reported,
                                                            long rotation) {
  std::lock_guard guard(ws.lock);
  std::deque<std::string> queue = std::move(ws.carried);
  ws.carried.clear();
  queue.push_back("/");
  queue.insert(queue.end(), reported.begin(), reported.end());
  const long d = static_cast<long>(sorted.size());
  if (d == 0 || rotation <= 0) return queue;
  // The list may have shrunk since the last sweep.
  if (ws.cursor >= d) ws.cursor = 0;
  const long take = std::min(d, rotation);
  for (long i = 0; i < take; ++i) queue.push_back(sorted[static_cast<std::size_t>((ws.cursor + i) % d)]);
  ws.cursor = (ws.cursor + take) % d;
  return queue;
}

void WorkingSetEnumerator::sweep(pfp::ChangeObserver& observer) {
  auto s = session_();
  // Ending here leaves the carried paths and the cursor untouched for the next sweep.
  if (!s) return observer.finishEnumeratingWithError(mapError(s.error()));
  const DavSession& session = **s;
  auto manager = state_->manager();
  auto& materialized = *state_->materialized;
  const auto sorted = materialized.directories(manager.get());
  const auto answer = state_->feed.poll(session, state_->domain.identifier);

  std::vector<std::string> reported;
  std::set<std::string> reportedSet;
  for (const auto& c : answer.containers) {
    if (c == "/" || materialized.contains(c)) {
      reported.push_back(c);
      // Normalized, because failed listings are looked up by their normalized path.
      reportedSet.insert(DavSession::normalize(c));
    }
  }
  // Without a complete answer from the feed the rotation has to find more by itself, so its window
  // grows from 8 to 64.
  auto queue = startingQueue(state_->workingSet, sorted, reported, answer.complete ? 8 : 64);
  {
    std::lock_guard guard(state_->workingSet.lock);
    state_->workingSet.feedAnswering = answer.complete;
  }
  const auto deadline = state_->clock.now() + kDeadline;

  std::set<std::string> visited;
  std::vector<std::string> failedReported;
  std::vector<DavEntry> updated;
  std::vector<pfp::ItemIdentifier> deleted;
  bool listedAny = false;
  bool changed = false;
  while (!queue.empty()) {
    // Checked only between listings, so one already begun may run past the deadline.
    if (state_->clock.now() >= deadline) break;
    const std::string path = DavSession::normalize(queue.front());
    queue.pop_front();
    if (!visited.insert(path).second) continue;
    auto listed = FilesEnumerator::children(session, path);
    // A failed listing is never compared, so its children don't count as deleted and its snapshot
    // stays. Only a path the feed reported this time is kept for a retry.
    if (!listed) {
      if (reportedSet.contains(path)) failedReported.push_back(path);
      continue;
    }
    auto [changes, snapshot] = state_->store.diff(path, *listed);
    updated.insert(updated.end(), changes.updated.begin(), changes.updated.end());
    for (const auto& name : changes.removed) {
      const std::string child = FilesPath::child(path, name);
      deleted.push_back(FilesPath::identifier(child));
      state_->store.forget(child);
    }
    if (!changes.empty()) changed = true;
    // Saved only after the comparison, which needs the previous snapshot.
    state_->store.save(snapshot, path);
    for (const auto& name : changes.updatedDirectories) {
      const std::string child = FilesPath::child(path, name);
      // Appending changed materialized subdirectories lets the same sweep follow a change
      // downwards.
      if (materialized.contains(child)) queue.push_back(child);
    }
    listedAny = true;
  }

  // Failed reported paths go first, so the limit cuts unvisited ones before them.
  std::deque<std::string> carry(failedReported.begin(), failedReported.end());
  for (const auto& p : queue) {
    if (!visited.contains(DavSession::normalize(p))) carry.push_back(p);
  }
  if (carry.size() > kCarryLimit) carry.resize(kCarryLimit);
  {
    std::lock_guard guard(state_->workingSet.lock);
    state_->workingSet.carried = std::move(carry);
  }
  const char* suffix = answer.complete ? "" : answer.answered ? " (resync)" : " (no feed)";
  filesLog().debug("sweep: listed {} of {} materialized, {} from the feed{}, {} updated, {} deleted",
                   visited.size(), sorted.size(), reported.size(), suffix, updated.size(), deleted.size());
  if (!listedAny) {
    return observer.finishEnumeratingWithError(
        pfp::FileProviderError::fileProvider(pfp::FileProviderError::serverUnreachable));
  }
  // Raised before the anchor below is built, so that anchor names the new generation.
  if (changed) state_->store.bumpSweepGeneration();
  if (!updated.empty()) observer.didUpdate(itemsOf(updated));
  if (!deleted.empty()) observer.didDeleteItems(deleted);
  observer.finishEnumeratingChanges({generationAnchor(state_->store.sweepGeneration())}, false);
}

}  // namespace quarro::files
