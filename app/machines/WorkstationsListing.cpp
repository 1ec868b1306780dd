/*
 * Presents the workstations model as a workspace listing, converting its cards and handing reloads
 * on to it.
 */
#include "machines/WorkstationsListing.hpp"

namespace quarro::app {

std::optional<std::vector<WorkspaceListing::Card>> WorkstationsListing::loadedCards() const {
  auto* cards = WorkstationsViewModel::cardsOf(*model_->state);
  // A state without cards gives nullopt, whereas an empty list gives an empty vector.
  if (!cards) return std::nullopt;
  std::vector<Card> out;
  for (auto& c : *cards)
    out.push_back({c.id, c.region, c.name, c.status == WorkstationStatus::pendingPayment, c.org});
  return out;
}

platform::dispatch::Async<void> WorkstationsListing::reload(std::shared_ptr<SignedInSession> auth) {
  return model_->load(std::move(auth));
}

}  // namespace quarro::app
