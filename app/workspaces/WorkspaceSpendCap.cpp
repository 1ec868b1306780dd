/*
 * Keeps the latest cap, decides when it deserves a prompt, and saves a new one. Both kinds of
 * prompt go through capPrompt, which saveCap needs to be set before it does anything.
 */
#include "workspaces/WorkspaceSpendCap.hpp"

#include "billing/BillingEndpoints.hpp"
#include "models/RandomUUID.hpp"

namespace quarro::app {

WorkspaceSpendCap::WorkspaceSpendCap(platform::ui::ObservableObject& owner,
                                     ServiceRef<platform::defaults::DefaultsStore> defaults)
    : spendCap(owner),
      capPrompt(owner),
      savingCap(owner, false),
      capError(owner),
      defaults_(std::move(defaults)) {}

std::string WorkspaceSpendCap::seenKey() const {
  std::string key = spendCapSeenKey;
  if (accountId) key += "." + *accountId;
  return key;
}

void WorkspaceSpendCap::noteSpendCap(const std::optional<SpendCap>& cap) {
  spendCap = cap;
  if (!cap || !cap->reached || cap->reachedAt < 1) return;
  auto key = seenKey();
  // With 100 stored, a reachedAt of 100 or 90 stops here, while 101 is stored and goes on.
  if (defaults_->integer(key).value_or(0) >= cap->reachedAt) return;
  (void)defaults_->setInteger(key, cap->reachedAt);
  // The reach is already recorded, so an open prompt is kept and not replaced.
  if (capPrompt.get()) return;
  capError = std::nullopt;
  capPrompt = CapPrompt{newRandomUuid(), *cap, CapPrompt::Reason::reached, {}};
}

void WorkspaceSpendCap::promptForCreate(bool credit, std::function<Async<void>()> retry) {
  capError = std::nullopt;
  SpendCap cap;
  if (spendCap.get()) {
    cap = *spendCap.get();
  } else {
    // No cap has been noted yet, so a reached one is made up for the prompt.
    cap.reached = true;
    cap.fixed = credit;
  }
  capPrompt = CapPrompt{newRandomUuid(), cap, CapPrompt::Reason::create, std::move(retry)};
}

auto WorkspaceSpendCap::saveCap(std::int64_t cents, OrchestratorClient client,
                                std::function<Async<void>()> reload) -> Async<void> {
  if (!capPrompt.get()) co_return;
  auto prompt = *capPrompt.get();
  savingCap = true;
  capError = std::nullopt;
  auto saved = co_await billing_api::setSpendCap(client, cents, std::nullopt);
  if (!saved) {
    capError = std::string("Couldn't save the cap. Try again.");
    savingCap = false;
    co_return;
  }
  // Cleared before the retry, so a create refused again can raise a new prompt that survives.
  capPrompt = std::nullopt;
  if (prompt.retry) co_await prompt.retry();
  co_await reload();
  savingCap = false;
}

}  // namespace quarro::app
