// The account's spend cap as the workspace list shows it: the cap each list reply or message carries, the
// prompt raised once per reach of it (remembered per account) or by a create it refused, and the save of a
// new cap. A part of the workspace list model, which hands it the client and the reload. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "quarro/platform/defaults/DefaultsStore.hpp"
#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"
#include "quarro/platform/ui/Published.hpp"

#include "models/ServiceRef.hpp"
#include "models/SpendCap.hpp"
#include "orchestrator/OrchestratorClient.hpp"

namespace quarro::app {

class WorkspaceSpendCap {
 public:
  template <class T>
  using Async = platform::dispatch::Async<T>;

  // A pending spend-cap prompt: the cap that raised it, why, and what to repeat after a saved cap.
  struct CapPrompt {
    enum class Reason { reached, create };
    std::string id;
    SpendCap cap;
    Reason reason = Reason::reached;
    std::function<Async<void>()> retry;
    bool operator==(const CapPrompt& other) const { return id == other.id; }
  };

  static constexpr const char* spendCapSeenKey = "quarro.spendCapSeen";

  // Its fields publish through `owner`; the reaches already prompted are kept in `defaults`.
  WorkspaceSpendCap(platform::ui::ObservableObject& owner,
                    ServiceRef<platform::defaults::DefaultsStore> defaults);

  platform::ui::Published<std::optional<SpendCap>> spendCap;
  platform::ui::Published<std::optional<CapPrompt>> capPrompt;
  platform::ui::Published<bool> savingCap;
  platform::ui::Published<std::optional<std::string>> capError;
  // Whose reaches of the spend cap have been prompted: the memory is kept per account.
  std::optional<std::string> accountId;

  // The account's spend cap from a list reply or message.
  void noteSpendCap(const std::optional<SpendCap>& cap);
  // A create the cap refused: prompts with the account's cap (a fixed one when the credit ran out), and
  // `retry` repeats the create once a cap is saved (none for the credit).
  void promptForCreate(bool credit, std::function<Async<void>()> retry);

 protected:
  // Saves the monthly cap in cents (0 turns it off) through `client` and answers the pending prompt: its
  // retry, then `reload`.
  Async<void> saveCap(std::int64_t cents, OrchestratorClient client, std::function<Async<void>()> reload);

 private:
  std::string seenKey() const;

  ServiceRef<platform::defaults::DefaultsStore> defaults_;
};

}  // namespace quarro::app
