// The referrals page: the user's link with the programme's terms, the referral credit and the people they
// referred. It owns its model, made the first time the page is built, and loads it whenever it appears.
#pragma once

#include <memory>

#include "quarro/platform/dispatch/MainExecutor.hpp"

#include "account/AccountServices.hpp"
#include "account/AccountSession.hpp"
#include "models/ServiceRef.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct ReferralsScreen {
  std::shared_ptr<AccountSession> auth;
  AccountServices services;
  ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
