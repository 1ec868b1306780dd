// The setup steps' phases from a workspace's applications record.
#include "apps/AppsChecklist.hpp"

namespace quarro::app {

// Derives the three setup phases from the record and the saved version: queued work outranks a
// finished install, and attaching stays later until everything is saved.
AppsChecklist::AppsChecklist(const WorkspaceApplications& apps, std::int64_t currentVersion) {
  const bool busy = !apps.queue().empty();
  const bool installed = apps.setup.appsInstalled;
  const bool saved = apps.setup.snapshotSaved && apps.unsaved.empty() && currentVersion > 0;
  install = busy ? Phase::working : installed ? Phase::done : Phase::active;
  if (saved) {
    save = Phase::done;
    attach = Phase::active;
  } else {
    attach = Phase::later;
    // Saving waits for the queue, even with applications installed.
    save = !busy && installed ? Phase::active : Phase::later;
  }
}

}  // namespace quarro::app
