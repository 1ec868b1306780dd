// Answers the service's working-set change requests with a time-boxed sweep: the directories the change
// feed reports and a rotating window of materialized ones, compared with their snapshots.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "FilesDomainState.hpp"
#include "FilesSessionProvider.hpp"
#include "quarro/platform/fileprovider/Enumerator.hpp"

namespace quarro::files {

class WorkingSetEnumerator final : public platform::fileprovider::Enumerator {
 public:
  static constexpr std::chrono::seconds kDeadline{8};
  static constexpr std::size_t kCarryLimit = 4096;

  WorkingSetEnumerator(FilesSessionProvider session, std::shared_ptr<FilesDomainState> state)
      : session_(std::move(session)), state_(std::move(state)) {}

  void enumerateItems(std::shared_ptr<platform::fileprovider::EnumerationObserver> observer,
                      const platform::fileprovider::Page& page) override;
  void enumerateChanges(std::shared_ptr<platform::fileprovider::ChangeObserver> observer,
                        const platform::fileprovider::SyncAnchor& anchor) override;
  void currentSyncAnchor(
      std::function<void(std::optional<platform::fileprovider::SyncAnchor>)> completion) override;

  // The first queue of a sweep: what was carried, "/", the reported paths, then the rotation window.
  static std::deque<std::string> startingQueue(FilesWorkingSetState& state,
                                               const std::vector<std::string>& sorted,
                                               const std::vector<std::string>& reported, long rotation);
  void sweep(platform::fileprovider::ChangeObserver& observer);

 private:
  const FilesSessionProvider session_;
  const std::shared_ptr<FilesDomainState> state_;
};

}  // namespace quarro::files
