// The contents of the settings page's usage-analytics, appearance and delete-account cards.
#pragma once

#include <functional>
#include <string>

#include "account/AccountViewModel.hpp"
#include "design/AppTheme.hpp"
#include "quarro/platform/ui/Binding.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct SettingsCards {
  // The stored theme text as a choice: "light" and "dark" are themselves, anything else is `system`.
  static platform::ui::Binding<AppTheme> themeBinding(platform::ui::Binding<std::string> themeRaw);
  // The switch's binding: writing sets the page's state, then hands the value to `setEnabled`.
  static platform::ui::Binding<bool> analyticsBinding(std::shared_ptr<bool> enabled,
                                                      std::function<void(bool)> setEnabled);

  static platform::ui::View usageAnalytics(platform::ui::Binding<bool> enabled);
  static platform::ui::View appearance(platform::ui::Binding<AppTheme> theme);
  // `promptOpen`: the deletion dialog is shown, and words the failure itself.
  static platform::ui::View deleteAccount(const AccountViewModel& account, bool promptOpen,
                                          std::function<void()> onDelete);
};

}  // namespace quarro::app
