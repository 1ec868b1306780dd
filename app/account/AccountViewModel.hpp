// The account section of the settings screen: saving the display name, whether the account may be deleted,
// the plan the delete dialog shows, and the deletion itself (leaving shared organizations, deleting the
// user's own with their workspaces, the account at the orchestrator and at the sign-in service, then
// signing out). Main thread only; replies that arrive once the model is gone are dropped.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/dispatch/Lifetime.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"
#include "quarro/platform/ui/Published.hpp"

#include "account/AccountDeletionPlan.hpp"
#include "account/AccountServices.hpp"
#include "account/AccountSession.hpp"
#include "auth/CognitoClient.hpp"

namespace quarro::app {

class AccountViewModel : public platform::ui::ObservableObject {
 public:
  template <class T = void>
  using Async = platform::dispatch::Async<T>;

  struct Status {
    std::string text;
    bool isError = false;
    bool operator==(const Status&) const = default;
  };

  explicit AccountViewModel(AccountServices services = {});

  platform::ui::Published<bool> savingName{*this, false};
  platform::ui::Published<std::optional<Status>> nameStatus{*this};
  platform::ui::Published<bool> deleting{*this, false};
  platform::ui::Published<std::optional<std::string>> deleteError{*this};
  platform::ui::Published<bool> checkingDeletion{*this, false};
  platform::ui::Published<std::optional<std::string>> deletionRefusal{*this};

  bool canDeleteAccount() const;

  Async<> saveName(std::string name, std::shared_ptr<AccountSession> auth);
  // Silent on every failure.
  Async<> loadDeletionRefusal(std::shared_ptr<AccountSession> auth);
  // The plan to confirm; nothing when the account cannot be deleted now or the check failed.
  Async<std::optional<AccountDeletionPlan>> checkDeletion(std::shared_ptr<AccountSession> auth);
  // Ends in sign-out; a failure part of the way says what was already done.
  Async<> deleteAccount(std::shared_ptr<AccountSession> auth);
  // Spawn this model's coroutines with it: a task does not run on once the model is gone.
  const platform::dispatch::Lifetime& lifetime() const { return life_; }

 private:
  AccountServices services_;
  CognitoClient cognito_;
  platform::dispatch::Lifetime life_;
};

}  // namespace quarro::app
