/*
 * Carries the appearance choice from stored text to a theme and on to the view layer's preference.
 * Text that is missing or matches no theme ends up as the system choice. AppThemeApplier runs this
 * whole path once when built and again from its observer.
 */
#include "design/AppTheme.hpp"

namespace quarro::app {

std::string_view rawValue(AppTheme theme) {
  switch (theme) {
    case AppTheme::light:
      return "light";
    case AppTheme::dark:
      return "dark";
    case AppTheme::system:
      break;
  }
  return "system";
}

std::optional<AppTheme> appThemeFromRaw(std::string_view raw) {
  // Searching with rawValue keeps the two directions in step, so a text is spelled in one place.
  for (auto theme : allAppThemes)
    if (rawValue(theme) == raw) return theme;
  return std::nullopt;
}

AppTheme storedAppTheme(const platform::defaults::DefaultsStore& store) {
  auto raw = store.string(appThemeKey);
  return raw ? appThemeFromRaw(*raw).value_or(AppTheme::system) : AppTheme::system;
}

platform::ui::AppearancePreference appearancePreference(AppTheme theme) {
  using platform::ui::AppearancePreference;
  switch (theme) {
    case AppTheme::light:
      return AppearancePreference::light;
    case AppTheme::dark:
      return AppearancePreference::dark;
    case AppTheme::system:
      break;
  }
  return AppearancePreference::system;
}

// The observer holds the store by reference, so the store must outlive this object. The setter is
// copied into it, which leaves the parameter usable in the body.
AppThemeApplier::AppThemeApplier(platform::defaults::DefaultsStore& store, Apply apply)
    : observation_(store.observe(appThemeKey,
                                 [&store, apply] { apply(appearancePreference(storedAppTheme(store))); })) {
  // The observer is already registered here, so a change made after this first reading is still
  // picked up.
  apply(appearancePreference(storedAppTheme(store)));
}

}  // namespace quarro::app
