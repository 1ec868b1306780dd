/*
 * Builds the target a sharing dialog opens for and runs the load behind it, turning the fetched
 * answer into a list of people or a sentence to show.
 */
#include "workspaces/WorkspaceSharing.hpp"

#include "workspaces/WorkspacePage.hpp"
#include "workspaces/WorkstationsViewModel.hpp"

namespace quarro::app {

SharingTarget SharingTarget::of(const WorkstationCardData& card, const WorkspaceOrgRef& org) {
  return {card.id, WorkspacePage::title(card), card.region, org.id, org.name};
}

platform::dispatch::Async<void> WorkspaceSharing::open(
    WorkspaceSharing state, SharingTarget target,
    std::function<platform::dispatch::Async<OrchestratorClient::Result<WorkspacePeople>>()> fetch) {
  auto& [sharing, people, error] = state;
  using State = LoadState<WorkspacePeople>;
  people.set(State::loading());
  error.set(std::nullopt);
  // Set after the other two, so the dialog never opens on the people or error of the previous
  // workspace.
  sharing.set(target);
  std::optional<OrchestratorClient::Result<WorkspacePeople>> reply;
  if (fetch) reply = co_await fetch();
  auto shown = sharing.get();
  if (!shown || shown->id != target.id) co_return;
  if (reply && *reply) {
    people.set(State::loaded(std::move(**reply)));
  } else if (auto* r = reply ? reply->error().orchestrator<OrchestratorError::Rejected>() : nullptr) {
    people.set(State::failed(WorkstationsViewModel::sentence(r->message)));
  } else {
    // Reached by an empty fetch as well as by errors that carry no server message.
    people.set(State::failed(loadFailed));
  }
}

}  // namespace quarro::app
