// The e-mail change sheet: the new address, then the code mailed to it. A view over the settings page's
// `EmailChangeViewModel`, which holds the typed text, the busy flag and the error; the page presents it and
// hides it (and resets the model) in `onClose`.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "account/AccountSession.hpp"
#include "account/EmailChangeViewModel.hpp"
#include "models/ServiceRef.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct ChangeEmailSheet {
  std::shared_ptr<EmailChangeViewModel> model;
  std::shared_ptr<AccountSession> auth;
  std::string currentEmail;
  std::function<void()> onClose;
  ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
