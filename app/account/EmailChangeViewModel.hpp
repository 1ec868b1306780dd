// The e-mail change sheet: the new address, then the code mailed to it. Until the code is confirmed the
// current address stays in force. Main thread only; replies that arrive once the model is gone are dropped.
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

class EmailChangeViewModel : public platform::ui::ObservableObject {
 public:
  enum class Step { enterEmail, enterCode };

  explicit EmailChangeViewModel(AccountServices services = {});

  platform::ui::Published<Step> step{*this, Step::enterEmail};
  platform::ui::Published<std::string> newEmail{*this};
  platform::ui::Published<std::string> code{*this};
  platform::ui::Published<bool> busy{*this, false};
  platform::ui::Published<std::optional<std::string>> error{*this};

  platform::dispatch::Async<void> sendCode(std::shared_ptr<AccountSession> auth);
  // True when the new address is confirmed.
  platform::dispatch::Async<bool> confirm(std::shared_ptr<AccountSession> auth);
  void reset();
  // Spawn this model's coroutines with it: a task does not run on once the model is gone.
  const platform::dispatch::Lifetime& lifetime() const { return life_; }

 private:
  CognitoClient cognito_;
  platform::dispatch::Lifetime life_;
};

}  // namespace quarro::app
