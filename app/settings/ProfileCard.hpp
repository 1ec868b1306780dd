// The settings page's profile card: read-only name and e-mail with the provider's badge for an account of
// an outside sign-in provider; otherwise the photo buttons, the editable name with its save row and the
// e-mail with its change button. The page owns every value and action handed in.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "account/AccountViewModel.hpp"
#include "auth/SignInProvider.hpp"
#include "quarro/platform/ui/Binding.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct ProfileCard {
  SignInProvider provider;
  std::string displayName;
  std::string email;
  std::string picture;  // empty without a photo
  bool savingName = false;
  std::optional<AccountViewModel::Status> nameStatus;
  bool avatarBusy = false;
  std::optional<std::string> avatarError;
  platform::ui::Binding<std::string> name;
  std::function<void()> onUpload;
  std::function<void()> onRemovePhoto;
  std::function<void(const std::string& name)> onSave;
  std::function<void()> onChangeEmail;

  // "Email & password", "Google", "Apple", "GitHub", or another provider's own name.
  static std::string providerLabel(const SignInProvider& provider);

  platform::ui::View body() const;
  platform::ui::View providerBadge() const;
  platform::ui::View emailField() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
