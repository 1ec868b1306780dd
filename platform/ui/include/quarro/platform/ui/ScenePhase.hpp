// Where a window stands with the user: in front with the keyboard (active), shown behind another window
// (inactive), or out of sight, minimised (background). Views read it from the environment.
#pragma once

namespace quarro::platform::ui {

enum class ScenePhase { active, inactive, background };

}  // namespace quarro::platform::ui
