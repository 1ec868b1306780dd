// The two-factor sheets over the settings page's `TwoFactorViewModel`. The enrolment sheet fetches a new
// shared key when it is shown without one, shows it as a QR code and as text, then asks for the first code;
// the key is dropped from the model however the sheet goes away. The disable sheet asks before turning
// two-factor off. The page presents each and hides it in `onClose` (calling `cancelEnroll()` after the
// enrolment sheet).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "account/AccountSession.hpp"
#include "account/TwoFactorViewModel.hpp"
#include "models/ServiceRef.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct TwoFactorEnrollSheet {
  std::shared_ptr<TwoFactorViewModel> model;
  std::shared_ptr<AccountSession> auth;
  std::function<void()> onClose;
  bool atCodeStep = false;  // where the sheet starts: the key, or the code
  std::string code;         // the code field's first text
  ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

struct TwoFactorDisableSheet {
  std::shared_ptr<TwoFactorViewModel> model;
  std::shared_ptr<AccountSession> auth;
  std::function<void()> onClose;
  ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
