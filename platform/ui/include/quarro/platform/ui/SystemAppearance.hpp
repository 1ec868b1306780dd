// The desktop's light or dark setting, where the desktop publishes one.
#pragma once

#include "quarro/platform/ui/Appearance.hpp"

namespace quarro::platform::ui {

// Reads the GNOME colour-scheme setting (or GTK_THEME); light when nothing says dark.
Appearance systemAppearance();
Appearance resolveAppearance(AppearancePreference preference);

}  // namespace quarro::platform::ui
