// SDL virtual joysticks of the game-controller type: their buttons are numbered in the order of the mask.
#include "quarro/platform/gamepad/VirtualGamepad.hpp"

#include <mutex>

#include <SDL.h>

#include "SdlButtons.hpp"

namespace quarro::platform::gamepad {
namespace {

// Plays the part of a physical pad by attaching a virtual joystick to SDL and setting its buttons
// and axes through an open handle. That handle being null means "not attached", and press(), set()
// and detach() then do nothing. This table follows the order of VirtualGamepad::Axis, whose value
// is the index into it.
constexpr SDL_GameControllerAxis kSdlAxes[] = {
    SDL_CONTROLLER_AXIS_LEFTX,  SDL_CONTROLLER_AXIS_LEFTY,       SDL_CONTROLLER_AXIS_RIGHTX,
    SDL_CONTROLLER_AXIS_RIGHTY, SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT};

}  // namespace

struct VirtualGamepad::State {
  std::string name;
  bool joystickSubsystem = false;
  SDL_Joystick* joystick = nullptr;
  // The joystick's own button number for each SDL controller button, filled in by the constructor.
  int slots[SDL_CONTROLLER_BUTTON_MAX] = {};
  mutable std::mutex mutex;
  std::vector<std::pair<int, int>> rumbles;

  // SDL calls this with the State given as userdata; returning 0 reports success, which is what
  // lets Gamepad::rumble() answer true.
  static int onRumble(void* userdata, Uint16 low, Uint16 high) {
    auto* s = static_cast<State*>(userdata);
    std::lock_guard lock(s->mutex);
    s->rumbles.push_back({low, high});
    return 0;
  }
};

VirtualGamepad::VirtualGamepad(std::string name, std::vector<Button> buttons, bool rumble)
    : state_(std::make_unique<State>()) {
  state_->name = std::move(name);
  state_->joystickSubsystem = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
  if (!state_->joystickSubsystem) return;
  std::uint32_t mask = 0;
  if (buttons.empty())
    for (int b = 0; b < kButtonCount; ++b) buttons.push_back(static_cast<Button>(b));
  for (Button b : buttons) mask |= 1u << sdlButton(b);
  int next = 0;
  // Numbers the chosen buttons without gaps, in SDL's order and not the caller's. With a, b, start
  // and leftShoulder the mask has bits 0, 1, 6 and 9, and their slots are 0, 1, 2 and 3.
  for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b)
    if (mask & (1u << b)) state_->slots[b] = next++;

  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = static_cast<Uint16>(next);
  desc.button_mask = mask;
  // One bit for each axis: six axes give 0x3F.
  desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
  desc.name = state_->name.c_str();
  desc.userdata = state_.get();
  // Without this callback SDL reports that the pad has no rumble.
  if (rumble) desc.Rumble = &State::onRumble;
  const int index = SDL_JoystickAttachVirtualEx(&desc);
  if (index >= 0) state_->joystick = SDL_JoystickOpen(index);
}

VirtualGamepad::~VirtualGamepad() {
  // The joystick must be closed and detached before the subsystem it belongs to is released.
  detach();
  if (state_->joystickSubsystem) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

bool VirtualGamepad::attached() const {
  return state_->joystick != nullptr;
}

void VirtualGamepad::press(Button button, bool down) {
  if (state_->joystick == nullptr) return;
  SDL_JoystickSetVirtualButton(state_->joystick, state_->slots[sdlButton(button)], down ? 1 : 0);
}

void VirtualGamepad::set(Axis axis, std::int16_t value) {
  if (state_->joystick == nullptr) return;
  SDL_JoystickSetVirtualAxis(state_->joystick, kSdlAxes[static_cast<int>(axis)], value);
}

void VirtualGamepad::detach() {
  if (state_->joystick == nullptr) return;
  // Read before closing, since the handle cannot be used afterwards; detaching needs a device
  // index, which the loop finds from this id.
  const SDL_JoystickID id = SDL_JoystickInstanceID(state_->joystick);
  SDL_JoystickClose(state_->joystick);
  state_->joystick = nullptr;
  for (int i = 0; i < SDL_NumJoysticks(); ++i)
    if (SDL_JoystickGetDeviceInstanceID(i) == id) {
      SDL_JoystickDetachVirtual(i);
      break;
    }
}

std::vector<std::pair<int, int>> VirtualGamepad::rumbles() const {
  // Returns a copy made under the lock that onRumble() takes when it appends.
  std::lock_guard lock(state_->mutex);
  return state_->rumbles;
}

}  // namespace quarro::platform::gamepad
