// Light or dark: the appearance colours resolve against when drawn.
#pragma once

namespace quarro::platform::ui {

enum class Appearance { light, dark };

// The application's choice: follow the desktop, or force one appearance.
enum class AppearancePreference { system, light, dark };

}  // namespace quarro::platform::ui
