// The settings page's security card: password and two-factor rows for an e-mail account (or who manages
// them for another provider's), then the signed-in devices. It opens no sheet itself: it sets the page's
// flags, and the page starts the model work through `revoke` and `signOutAll`.
#pragma once

#include <functional>
#include <string>

#include "account/ChangePasswordViewModel.hpp"
#include "account/DevicesViewModel.hpp"
#include "account/TwoFactorViewModel.hpp"
#include "auth/SignInProvider.hpp"
#include "quarro/platform/ui/Binding.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct SecurityCard {
  SignInProvider provider;
  DevicesViewModel* devices = nullptr;
  TwoFactorViewModel* twoFactor = nullptr;
  ChangePasswordViewModel* passwordChange = nullptr;
  platform::ui::Binding<bool> confirmingSignOutAll;
  platform::ui::Binding<bool> showPasswordChange;
  platform::ui::Binding<bool> show2FAEnroll;
  platform::ui::Binding<bool> show2FADisable;
  std::function<void(const std::string& id)> revoke;
  std::function<void()> signOutAll;

  platform::ui::View body() const;
  platform::ui::View activeDevices() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
