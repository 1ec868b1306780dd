// Stream preferences over the defaults store.
#include "streaming/media/StreamSettings.hpp"

namespace quarro::app {
namespace {

TSurroundMode loadSurroundMode(platform::defaults::DefaultsStore& defaults) {
  const auto text = defaults.string(StreamSettings::surroundModeKey);
  return text ? surroundModeFromStoredText(*text).value_or(TSurroundMode::stereo) : TSurroundMode::stereo;
}

}  // namespace

StreamSettings::StreamSettings(platform::defaults::DefaultsStore& defaults)
    : defaults_(defaults),
      surroundMode_(*this, loadSurroundMode(defaults)),
      swapButtons_(*this, defaults.boolValue(swapButtonsKey).value_or(false)) {}

StreamSettings& StreamSettings::shared() {
  static StreamSettings settings(platform::defaults::DefaultsStore::standard());
  return settings;
}

void StreamSettings::setSurroundMode(TSurroundMode mode) {
  surroundMode_ = mode;
  // A store that cannot be written keeps the choice for this run only.
  (void)defaults_.setString(surroundModeKey, storedText(mode));
}

void StreamSettings::setSwapButtons(bool swap) {
  swapButtons_ = swap;
  (void)defaults_.setBool(swapButtonsKey, swap);
}

}  // namespace quarro::app
