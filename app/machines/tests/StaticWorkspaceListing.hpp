// A workspace list that is whatever the test says, for the pages that pick their workspace from it.
#pragma once

#include "workspaces/WorkspaceListing.hpp"

namespace quarro::app::machines_testing {

class StaticWorkspaceListing : public WorkspaceListing {
 public:
  std::optional<std::vector<Card>> cards;
  int reloads = 0;
  std::optional<Catalog> sizes;
  std::optional<Catalog> catalog() const override { return sizes; }
  std::optional<std::vector<Card>> loadedCards() const override { return cards; }
  platform::dispatch::Async<void> reload(std::shared_ptr<SignedInSession>) override {
    ++reloads;
    co_return;
  }
  const platform::dispatch::Lifetime& lifetime() const override { return life; }
  platform::dispatch::Lifetime life;
};

}  // namespace quarro::app::machines_testing
