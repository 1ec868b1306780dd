// Whether authenticator two-factor is on, and turning it on (a shared secret shown as a QR code and a key,
// confirmed with one code) and off. The secret lives only in `secret` and `qr` while a set-up is under way
// and is dropped however the set-up ends. Main thread only; replies that arrive once the model is gone are
// dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/dispatch/Lifetime.hpp"
#include "quarro/platform/ui/Bitmap.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"
#include "quarro/platform/ui/Published.hpp"

#include "account/AccountServices.hpp"
#include "account/AccountSession.hpp"
#include "auth/CognitoClient.hpp"
#include "models/LoadState.hpp"

namespace quarro::app {

class TwoFactorViewModel : public platform::ui::ObservableObject {
 public:
  template <class T = void>
  using Async = platform::dispatch::Async<T>;

  // Whether two-factor is on; a read that failed shows it as off and says nothing (the sheets show the
  // failures of what the user does), so this state never fails.
  using State = LoadState<bool>;

  explicit TwoFactorViewModel(AccountServices services = {});
  ~TwoFactorViewModel() override;

  platform::ui::Published<State> enabled{*this, State::loading()};
  platform::ui::Published<std::optional<std::string>> secret{*this};
  platform::ui::Published<std::shared_ptr<platform::ui::Bitmap>> qr{*this};
  platform::ui::Published<bool> busy{*this, false};
  platform::ui::Published<std::optional<std::string>> error{*this};

  Async<> load(std::shared_ptr<AccountSession> auth);
  Async<> startEnroll(std::shared_ptr<AccountSession> auth);
  // True when two-factor is now on. The code is sent as typed.
  Async<bool> confirm(std::string code, std::shared_ptr<AccountSession> auth);
  // True when two-factor is now off.
  Async<bool> disable(std::shared_ptr<AccountSession> auth);
  // Abandons a set-up; sends nothing.
  void cancelEnroll();
  // Known to be on.
  bool isEnabled() const;

  // "otpauth://totp/Quarro:<account>?secret=<secret>&issuer=Quarro", the account being the e-mail
  // address ("Quarro" when empty) encoded as a URL's host part.
  static std::string setupUri(std::string_view email, std::string_view secret);
  // Spawn this model's coroutines with it: a task does not run on once the model is gone.
  const platform::dispatch::Lifetime& lifetime() const { return life_; }

 private:
  void dropSecret();

  CognitoClient cognito_;
  // Counts set-ups started and abandoned: a secret that arrives for an abandoned one is not kept.
  std::uint64_t enrolment_ = 0;
  platform::dispatch::Lifetime life_;
};

}  // namespace quarro::app
