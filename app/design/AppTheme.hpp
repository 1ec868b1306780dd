// The user's choice of appearance for the whole application, stored under "quarro.theme", and what keeps the
// application's appearance following that stored choice.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string_view>

#include "quarro/platform/defaults/DefaultsStore.hpp"
#include "quarro/platform/ui/Appearance.hpp"

namespace quarro::app {

enum class AppTheme { system, light, dark };

inline constexpr std::string_view appThemeKey = "quarro.theme";
inline constexpr std::array<AppTheme, 3> allAppThemes{AppTheme::system, AppTheme::light, AppTheme::dark};

// "system", "light" or "dark"; the raw value doubles as the identifier.
std::string_view rawValue(AppTheme theme);
// Exact, case-sensitive match of a raw value; anything else is none.
std::optional<AppTheme> appThemeFromRaw(std::string_view raw);
// The stored choice; "system" when nothing or an unknown value is stored.
AppTheme storedAppTheme(const platform::defaults::DefaultsStore& store);
platform::ui::AppearancePreference appearancePreference(AppTheme theme);

// Applies the stored choice at once and again whenever the value under "quarro.theme" changes, for as long
// as it lives; `apply` is the application's (or a test window's) appearance setter.
class AppThemeApplier {
 public:
  using Apply = std::function<void(platform::ui::AppearancePreference)>;
  AppThemeApplier(platform::defaults::DefaultsStore& store, Apply apply);

 private:
  platform::defaults::Observation observation_;
};

}  // namespace quarro::app
