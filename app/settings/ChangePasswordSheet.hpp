// The password change sheet: the current password and the new one twice, all masked. A view over the
// settings page's `ChangePasswordViewModel`; the page presents it and hides it (and resets the model) in
// `onClose`.
#pragma once

#include <functional>
#include <memory>

#include "account/AccountSession.hpp"
#include "account/ChangePasswordViewModel.hpp"
#include "models/ServiceRef.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct ChangePasswordSheet {
  std::shared_ptr<ChangePasswordViewModel> model;
  std::shared_ptr<AccountSession> auth;
  std::function<void()> onClose;
  ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
