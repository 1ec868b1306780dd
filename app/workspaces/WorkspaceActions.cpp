/*
 * Carries out pause, resume, rename and delete through a client for the workspace's region. Each
 * operation takes the session from the hooks and does nothing without one. Rename and delete
 * reload the list only on success; pause and resume reload after a failure too, because they show
 * a status before the server has answered. Failures are published in actionError, except a pause
 * or resume that timed out.
 */
#include "workspaces/WorkspaceActions.hpp"

#include <cctype>

#include "models/SpendCapRefusal.hpp"
#include "models/TextTrim.hpp"
#include "workspaces/WorkspaceEndpoints.hpp"
#include "workspaces/WorkspaceName.hpp"

namespace quarro::app {
namespace {

bool isTransportTimeout(const ClientError& e) {
  auto* net = e.as<platform::net::NetError>();
  return net && net->code == platform::net::NetErrorCode::timedOut;
}

}  // namespace

WorkspaceActions::WorkspaceActions(platform::ui::ObservableObject& owner, Services services, Hooks hooks)
    : busyAction(owner),
      deletingIds(owner),
      actionError(owner),
      services_(std::move(services)),
      hooks_(std::move(hooks)) {}

// Turns " workspace not found\n" into "Workspace not found."; a blank message gives an empty
// string, and the early return keeps out[0] from being touched then.
std::string WorkspaceActions::sentence(std::string_view message) {
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!message.empty() && blank(message.front())) message.remove_prefix(1);
  while (!message.empty() && blank(message.back())) message.remove_suffix(1);
  if (message.empty()) return {};
  std::string out(message);
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // non-ASCII bytes are where char is signed.
  out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  if (!out.ends_with('.') && !out.ends_with('!') && !out.ends_with('?')) out += '.';
  return out;
}

auto WorkspaceActions::rename(std::string id, std::string name) -> Async<void> {
  auto session = hooks_.session();
  if (!session) co_return;
  auto trimmed = trimWhitespaceAndNewlines(name);
  // A name with a problem is reported here and no request is made.
  if (auto problem = WorkspaceName::problem(trimmed)) {
    actionError = std::move(*problem);
    co_return;
  }
  auto client = services_.clients.client(session, hooks_.region(id));
  auto done = co_await workspace_api::rename(client, id, trimmed);
  if (done) {
    co_await hooks_.reload(session);
    co_return;
  }
  if (auto* rejected = done.error().orchestrator<OrchestratorError::Rejected>())
    actionError = rejected->message;
  else
    actionError = std::string("Couldn't rename the workspace. Please try again.");
}

auto WorkspaceActions::deleteWorkspace(std::string id) -> Async<void> {
  auto session = hooks_.session();
  if (!session) co_return;
  auto deleting = deletingIds.get();
  deleting.insert(id);
  deletingIds = std::move(deleting);
  auto client = services_.clients.client(session, hooks_.region(id));
  auto done = co_await workspace_api::deleteWorkstation(client, id);
  if (done) {
    // Recorded before the reload, so the id is already known when the list comes back without the
    // workspace.
    deletedIDs.insert(id);
    co_await hooks_.reload(session);
  } else {
    actionError = std::string("Couldn't remove the workspace. Please try again.");
  }
  // Read again instead of reusing the earlier copy: another delete may have added its id during
  // the awaits, and writing the old set back would lose it.
  auto after = deletingIds.get();
  after.erase(id);
  deletingIds = std::move(after);
}

auto WorkspaceActions::perform(Action action, std::string id) -> Async<void> {
  auto session = hooks_.session();
  // An action on a workspace that is already busy returns at once and is not queued. No await lies
  // between this check and the marking below, so two calls on the main thread cannot both pass.
  if (!session || busyAction.get().contains(id)) co_return;
  auto busy = busyAction.get();
  busy[id] = action;
  busyAction = std::move(busy);
  co_await performAction(action, std::move(id), std::move(session));
}

auto WorkspaceActions::performAction(Action action, std::string id, std::shared_ptr<SignedInSession> session)
    -> Async<void> {
  hooks_.show(action == Action::pause ? WorkstationStatus::paused : WorkstationStatus::provisioning, id);
  auto client = services_.clients.client(session, hooks_.region(id));
  OrchestratorClient::Done done;
  if (action == Action::pause)
    done = co_await workspace_api::pause(client, id);
  else
    done = co_await workspace_api::wake(client, id);
  // A timeout does not tell whether the server carried out the action, so it raises no error and
  // the reload below settles the status.
  if (!done && !isTransportTimeout(done.error())) {
    const auto& e = done.error();
    std::string text = "Action failed. Please try again.";
    if (auto* bad = e.orchestrator<OrchestratorError::BadStatus>(); bad && bad->status == 409)
      text = "The workspace is busy. Refresh and try again.";
    else if (auto* rejected = e.orchestrator<OrchestratorError::Rejected>())
      text = sentence(rejected->message);
    else if (auto* capped = e.refusal<SpendCapped>())
      text = capped->message.empty() ? "This account has reached the ceiling set on it."
                                     : sentence(capped->message);
    actionError = text;
  }
  // The id stays busy until the reload ends, so no second action can start while the status shown
  // in advance is still on display.
  co_await hooks_.reload(session);
  auto busy = busyAction.get();
  busy.erase(id);
  busyAction = std::move(busy);
}

}  // namespace quarro::app
