// The SSH public keys registered with the account: the list, adding a pasted key under a label and
// removing one. Main thread only; replies that arrive once the model is gone are dropped.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/dispatch/Lifetime.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"
#include "quarro/platform/ui/Published.hpp"

#include "account/AccountServices.hpp"
#include "account/AccountSession.hpp"
#include "models/LoadState.hpp"
#include "settings/SSHKey.hpp"

namespace quarro::app {

class SSHKeysViewModel : public platform::ui::ObservableObject {
 public:
  static constexpr const char* privateKeyError =
      "That is your private key. Paste the .pub file instead — it ends in .pub.";
  static constexpr const char* addError = "Couldn't add that key. Try again.";
  static constexpr const char* removeError = "Couldn't remove that key. Try again.";
  static constexpr const char* loadFailure = "Couldn't load your SSH keys.";

  explicit SSHKeysViewModel(AccountServices services = {});

  // The keys themselves are in `keys`, which a failed listing keeps: then they are those of the load
  // before, not "no keys".
  using Listing = LoadState<std::monostate>;

  platform::ui::Published<std::vector<SSHKey>> keys{*this};
  platform::ui::Published<Listing> listing{*this, Listing::loading()};
  platform::ui::Published<bool> adding{*this, false};
  // Every key whose removal is under way: each removal keeps its own busy row until it ends.
  platform::ui::Published<std::vector<std::string>> removingIds{*this};
  platform::ui::Published<std::optional<std::string>> error{*this};
  platform::ui::Published<std::string> label{*this};
  platform::ui::Published<std::string> publicKey{*this};

  bool canAdd() const;
  bool isRemoving(const std::string& id) const;

  platform::dispatch::Async<void> load(std::shared_ptr<AccountSession> auth);
  platform::dispatch::Async<void> add(std::shared_ptr<AccountSession> auth);
  platform::dispatch::Async<void> remove(std::string id, std::shared_ptr<AccountSession> auth);

  // White space and line breaks off both ends.
  static std::string trimmed(std::string_view text);
  // Spawn this model's coroutines with it: a task does not run on once the model is gone.
  const platform::dispatch::Lifetime& lifetime() const { return life_; }

 private:
  AccountServices services_;
  platform::dispatch::Lifetime life_;
};

}  // namespace quarro::app
