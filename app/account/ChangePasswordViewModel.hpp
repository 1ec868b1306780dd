// The password change sheet: the current password and the new one typed twice, checked here for length
// and match and by the service for its rules. Main thread only; replies that arrive once the model is gone
// are dropped.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/dispatch/Lifetime.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"
#include "quarro/platform/ui/Published.hpp"

#include "account/AccountServices.hpp"
#include "account/AccountSession.hpp"
#include "auth/CognitoClient.hpp"

namespace quarro::app {

class ChangePasswordViewModel : public platform::ui::ObservableObject {
 public:
  static constexpr std::size_t minimumLength = 8;

  explicit ChangePasswordViewModel(AccountServices services = {});

  platform::ui::Published<std::string> current{*this};
  platform::ui::Published<std::string> newPassword{*this};
  platform::ui::Published<std::string> confirm{*this};
  platform::ui::Published<bool> busy{*this, false};
  platform::ui::Published<std::optional<std::string>> error{*this};

  // True when the password was changed. The passwords are sent exactly as typed.
  platform::dispatch::Async<bool> submit(std::shared_ptr<AccountSession> auth);
  void reset();
  // Spawn this model's coroutines with it: a task does not run on once the model is gone.
  const platform::dispatch::Lifetime& lifetime() const { return life_; }

 private:
  CognitoClient cognito_;
  platform::dispatch::Lifetime life_;
};

}  // namespace quarro::app
