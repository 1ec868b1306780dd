// The workspace list of the workspaces model as the machines and jobs pages read it.
#pragma once

#include "workspaces/WorkspaceListing.hpp"
#include "workspaces/WorkstationsViewModel.hpp"

namespace quarro::app {

class WorkstationsListing final : public WorkspaceListing {
 public:
  explicit WorkstationsListing(WorkstationsViewModel& model) : model_(&model) {}

  std::optional<std::vector<Card>> loadedCards() const override;
  platform::dispatch::Async<void> reload(std::shared_ptr<SignedInSession> auth) override;
  const platform::dispatch::Lifetime& lifetime() const override { return model_->lifetime(); }
  std::optional<Catalog> catalog() const override { return *model_->catalog; }
  bool isSizeAvailable(const std::string& sizeId, const std::optional<std::string>& region) const override {
    return model_->isSizeAvailable(sizeId, region);
  }

 private:
  WorkstationsViewModel* model_;
};

}  // namespace quarro::app
