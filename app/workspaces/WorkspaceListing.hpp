// What the machines and jobs pages read of the workspace list: the listed workspaces once the list is loaded,
// and its reload. The workspaces subsystem's model provides it; tests pass a stand-in.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/dispatch/Lifetime.hpp"

#include "models/Catalog.hpp"
#include "orchestrator/SignedInSession.hpp"
#include "workspaces/WorkspaceOrgRef.hpp"

namespace quarro::app {

class WorkspaceListing {
 public:
  struct Card {
    std::string id;
    std::optional<std::string> region;
    std::optional<std::string> name;
    bool pendingPayment = false;
    std::optional<WorkspaceOrgRef> org;
  };

  virtual ~WorkspaceListing() = default;
  // What a task awaiting reload() is spawned with: the lifetime of the model behind the list.
  virtual const platform::dispatch::Lifetime& lifetime() const = 0;
  // The cards in list order while the list is loaded; none while it loads, is empty, failed or expired.
  virtual std::optional<std::vector<Card>> loadedCards() const = 0;
  virtual platform::dispatch::Async<void> reload(std::shared_ptr<SignedInSession> auth) = 0;
  // The machine-size catalogue, once read.
  virtual std::optional<Catalog> catalog() const { return std::nullopt; }
  // Whether a size can start now in the region; true for a size it knows nothing about.
  virtual bool isSizeAvailable(const std::string& sizeId, const std::optional<std::string>& region) const {
    (void)sizeId;
    (void)region;
    return true;
  }

  // The card whose id is `id`, when the list is loaded and holds it.
  std::optional<Card> selected(const std::optional<std::string>& id) const {
    auto cards = loadedCards();
    if (!cards || !id) return std::nullopt;
    for (auto& card : *cards)
      if (card.id == *id) return card;
    return std::nullopt;
  }
};

}  // namespace quarro::app
