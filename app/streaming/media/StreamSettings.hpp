// The user's stream preferences, kept in the defaults store: the surround layout to ask for and whether a
// gamepad's A and B buttons change places. Read and written on the main thread.
#pragma once

#include "quarro/platform/defaults/DefaultsStore.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"
#include "quarro/platform/ui/Published.hpp"

#include "streaming/media/TSurroundMode.hpp"

namespace quarro::app {

class StreamSettings : public platform::ui::ObservableObject {
 public:
  static constexpr const char* surroundModeKey = "quarro.stream.surroundMode";
  static constexpr const char* swapButtonsKey = "quarro.stream.swapButtons";

  // Loads both preferences from `defaults`, which must outlive the settings.
  explicit StreamSettings(platform::defaults::DefaultsStore& defaults);
  // The one instance, over the user's standard defaults store.
  static StreamSettings& shared();

  // Stereo when nothing, or a text naming no mode, is stored.
  TSurroundMode surroundMode() const { return surroundMode_.get(); }
  bool swapButtons() const { return swapButtons_.get(); }
  // Each assignment is written to the store at once.
  void setSurroundMode(TSurroundMode mode);
  void setSwapButtons(bool swap);

 private:
  platform::defaults::DefaultsStore& defaults_;
  platform::ui::Published<TSurroundMode> surroundMode_;
  platform::ui::Published<bool> swapButtons_;
};

}  // namespace quarro::app
