// The devices and programs signed in to the account: the list, signing one out, and signing out
// everywhere (this computer included). Main thread only; replies that arrive once the model is gone are
// dropped.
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
#include "account/DeviceSession.hpp"
#include "models/LoadState.hpp"

namespace quarro::app {

class DevicesViewModel : public platform::ui::ObservableObject {
 public:
  // The devices themselves are in `sessions`, which a failed listing keeps; after a failed listing an empty
  // list is unknown, not "no devices".
  using Listing = LoadState<std::monostate>;

  explicit DevicesViewModel(AccountServices services = {});

  platform::ui::Published<std::vector<DeviceSession>> sessions{*this};
  platform::ui::Published<Listing> listing{*this, Listing::loading()};
  // What signing out a device or everywhere last failed with; a listing clears it.
  platform::ui::Published<std::optional<std::string>> error{*this};
  // Every device whose sign-out is under way: each keeps its own busy row until its request ends.
  platform::ui::Published<std::vector<std::string>> revokingIds{*this};
  platform::ui::Published<bool> signingOutAll{*this, false};

  bool isRevoking(const std::string& id) const;

  platform::dispatch::Async<void> load(std::shared_ptr<AccountSession> auth);
  platform::dispatch::Async<void> revoke(std::string id, std::shared_ptr<AccountSession> auth);
  platform::dispatch::Async<void> signOutAll(std::shared_ptr<AccountSession> auth);
  // Spawn this model's coroutines with it: a task does not run on once the model is gone.
  const platform::dispatch::Lifetime& lifetime() const { return life_; }

 private:
  AccountServices services_;
  platform::dispatch::Lifetime life_;
};

}  // namespace quarro::app
