// What the user does to one workspace of the list: pause and resume (the status shown at once, kept while
// the request is under way), rename and delete, each refusal as the sentence the page shows. A part of the
// workspace list model, which hands it the session, each workspace's region, the status to show and the
// reload. Main thread only; its asynchronous members are awaited by tasks spawned with the owner's lifetime.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"
#include "quarro/platform/ui/Published.hpp"

#include "design/WorkstationStatus.hpp"
#include "orchestrator/OrchestratorClients.hpp"
#include "orchestrator/SignedInSession.hpp"

namespace quarro::app {

class WorkspaceActions {
 public:
  template <class T>
  using Async = platform::dispatch::Async<T>;

  enum class Action { pause, resume };

  // Where the requests go.
  struct Services {
    OrchestratorClients clients;
  };
  // What it needs of the list it belongs to.
  struct Hooks {
    // The list's signed-in session; none before the first load.
    std::function<std::shared_ptr<SignedInSession>()> session;
    // The region of a workspace of the list.
    std::function<std::optional<std::string>(const std::string& id)> region;
    // Shows a workspace in `status` before the orchestrator answers.
    std::function<void(WorkstationStatus status, const std::string& id)> show;
    // Loads the list again.
    std::function<Async<void>(std::shared_ptr<SignedInSession> session)> reload;
  };

  // Its fields publish through `owner`.
  WorkspaceActions(platform::ui::ObservableObject& owner, Services services, Hooks hooks);

  // The action under way per workspace: a second one waits for it to end.
  platform::ui::Published<std::map<std::string, Action>> busyAction;
  platform::ui::Published<std::set<std::string>> deletingIds;
  // Workspaces deleted from this window, so their going is no surprise.
  std::set<std::string> deletedIDs;
  platform::ui::Published<std::optional<std::string>> actionError;

  // A server message as a display sentence: trimmed, first letter upper case, closing "." when missing.
  static std::string sentence(std::string_view message);

  // Pauses or resumes one workspace: optimistic status, the request to its region, then a reload.
  Async<void> perform(Action action, std::string id);
  Async<void> rename(std::string id, std::string name);
  Async<void> deleteWorkspace(std::string id);

 private:
  Async<void> performAction(Action action, std::string id, std::shared_ptr<SignedInSession> session);

  Services services_;
  Hooks hooks_;
};

}  // namespace quarro::app
