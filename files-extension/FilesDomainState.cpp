// Per-domain state, found again by state folder while anyone holds it.
#include "FilesDomainState.hpp"

#include <map>

#include "FilesMaterializedSet.hpp"

namespace quarro::files {

// Hands out one shared state per state folder, so concurrent callers for a domain meet in the same
// feed, store and sweep state. The map holds weak references, so a state ends with its last holder
// and a later call builds a new one. The lock spans lookup and construction, which keeps two
// callers from building two.
std::shared_ptr<FilesDomainState> FilesDomainState::forDomain(
    const platform::fileprovider::Domain& domain, const std::filesystem::path& home,
    platform::fileprovider::ManagerLookup managerLookup, platform::dispatch::Clock& clock) {
  static std::mutex lock;
  static std::map<std::filesystem::path, std::weak_ptr<FilesDomainState>> states;
  std::lock_guard guard(lock);
  const auto folder = FilesSnapshotStore::stateFolder(home, domain.identifier);
  // An existing state keeps its own manager lookup and clock; the ones passed to this call go
  // unused.
  if (auto existing = states[folder].lock()) return existing;
  auto made = std::make_shared<FilesDomainState>(domain, home, std::move(managerLookup), clock);
  states[folder] = made;
  return made;
}

// The store is built from the members, since the parameters have been moved from; this relies on
// domain and home being declared before it.
FilesDomainState::FilesDomainState(platform::fileprovider::Domain d, std::filesystem::path h,
                                   platform::fileprovider::ManagerLookup lookup, platform::dispatch::Clock& c)
    : domain(std::move(d)),
      home(std::move(h)),
      managerLookup(std::move(lookup)),
      clock(c),
      store(FilesSnapshotStore::stateFolder(home, domain.identifier)),
      feed(store, clock),
      materialized(std::make_unique<FilesMaterializedSet>(store, clock)) {}

// Defined here because the unique_ptr needs the complete FilesMaterializedSet, which the header
// only forward-declares.
FilesDomainState::~FilesDomainState() = default;

std::shared_ptr<platform::fileprovider::Manager> FilesDomainState::manager() const {
  return managerLookup ? managerLookup(domain) : nullptr;
}

platform::fileprovider::WorkQueue& enumerateQueue() {
  static platform::fileprovider::WorkQueue queue("app.quarro.files.enumerate", 8);
  return queue;
}

platform::fileprovider::WorkQueue& globalQueue() {
  static platform::fileprovider::WorkQueue queue("global.user-initiated", 16);
  return queue;
}

}  // namespace quarro::files
