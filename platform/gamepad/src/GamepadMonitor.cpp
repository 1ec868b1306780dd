// Controller events are caught by an SDL event watch while SDL pumps them, reduced to (kind, instance id),
// and handled later through `post`: opening and closing controllers inside SDL's own event code is unsafe.
#include "quarro/platform/gamepad/GamepadMonitor.hpp"

#include <algorithm>

#include <SDL.h>

#include "quarro/platform/dispatch/MainExecutor.hpp"

namespace quarro::platform::gamepad {
namespace {

// Keeps a list of open controllers in step with SDL. The watch callback turns an SDL event into a
// change and an instance id and posts it; handle() later looks the id up, updates the list and
// calls the matching handler. Everything lives in a shared State that posted work refers to only
// weakly, so work left over after the monitor is destroyed does nothing.
enum class Change { added, removed, changed };

}  // namespace

// Has to be owned by a shared_ptr, because watch() takes a weak reference from it.
struct GamepadMonitor::State : std::enable_shared_from_this<GamepadMonitor::State> {
  Post post;
  Handlers handlers;
  std::vector<std::unique_ptr<Gamepad>> pads;
  std::string unavailable;
  bool watching = false;

  Gamepad* find(int id) {
    auto it = std::find_if(pads.begin(), pads.end(), [&](const auto& p) { return p->id() == id; });
    return it == pads.end() ? nullptr : it->get();
  }

  // Opens the controller at SDL's device index unless it is open already; answers it when newly opened.
  Gamepad* open(int deviceIndex) {
    if (SDL_IsGameController(deviceIndex) != SDL_TRUE) return nullptr;
    // SDL also queues an arrival for a pad that the constructor has already opened; without this
    // check it would be listed and reported twice.
    if (find(SDL_JoystickGetDeviceInstanceID(deviceIndex)) != nullptr) return nullptr;
    SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
    if (controller == nullptr) return nullptr;
    pads.push_back(std::make_unique<Gamepad>(controller));
    return pads.back().get();
  }

  void handle(Change change, int id) {
    if (change == Change::added) {
      // The device index the event named may have moved since; find the controller by its instance id.
      for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) != id) continue;
        if (Gamepad* pad = open(i); pad != nullptr && handlers.added) handlers.added(*pad);
        return;
      }
      // No device has this id any more, for instance because the pad was unplugged before this
      // work ran.
      return;
    }
    auto it = std::find_if(pads.begin(), pads.end(), [&](const auto& p) { return p->id() == id; });
    if (it == pads.end()) return;
    if (change == Change::changed) {
      if (handlers.changed) handlers.changed(**it);
      return;
    }
    // Taken out of the list before the handler runs, so connected() no longer shows the pad, while
    // `gone` keeps it open until the handler returns.
    std::unique_ptr<Gamepad> gone = std::move(*it);
    pads.erase(it);
    if (handlers.removed) handlers.removed(*gone);
  }

  static int watch(void* userdata, SDL_Event* event) {
    auto* self = static_cast<State*>(userdata);
    Change change;
    int id;
    switch (event->type) {
      case SDL_CONTROLLERDEVICEADDED:
        change = Change::added;
        // An arrival carries a device index, unlike the other events, which carry the instance id.
        // It is converted here, while the index still fits.
        id = SDL_JoystickGetDeviceInstanceID(event->cdevice.which);
        break;
      case SDL_CONTROLLERDEVICEREMOVED:
        change = Change::removed;
        id = event->cdevice.which;
        break;
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP:
        change = Change::changed;
        id = event->cbutton.which;
        break;
      case SDL_CONTROLLERAXISMOTION:
        change = Change::changed;
        id = event->caxis.which;
        break;
      default:
        return 1;
    }
    self->post([weak = self->weak_from_this(), change, id] {
      if (auto state = weak.lock()) state->handle(change, id);
    });
    // SDL ignores what an event watch returns, so this does not filter the event.
    return 1;
  }
};

GamepadMonitor::GamepadMonitor(Post post) : state_(std::make_shared<State>()) {
  state_->post =
      post ? std::move(post)
           : Post([](std::function<void()> work) { dispatch::MainExecutor::shared().post(std::move(work)); });
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    state_->unavailable = SDL_GetError();
    return;
  }
  state_->watching = true;
  SDL_AddEventWatch(&State::watch, state_.get());
  // Opened directly rather than through handle(), so pads present at the start cause no `added`
  // call; callers find them with connected().
  for (int i = 0; i < SDL_NumJoysticks(); ++i) state_->open(i);
}

GamepadMonitor::~GamepadMonitor() {
  if (!state_->watching) return;
  // The watch goes first so that no event reaches a State being torn down, and the controllers are
  // closed while the subsystem is still running.
  SDL_DelEventWatch(&State::watch, state_.get());
  state_->pads.clear();
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void GamepadMonitor::setHandlers(Handlers handlers) {
  state_->handlers = std::move(handlers);
}

std::vector<Gamepad*> GamepadMonitor::connected() const {
  std::vector<Gamepad*> out;
  for (const auto& pad : state_->pads) out.push_back(pad.get());
  return out;
}

const std::string& GamepadMonitor::unavailableReason() const {
  return state_->unavailable;
}

void GamepadMonitor::pumpEvents() {
  SDL_PumpEvents();
  // The range runs from the first joystick event to just before the touch events, so it covers
  // joystick and controller events. The watch has already seen them during the pump.
  SDL_FlushEvents(SDL_JOYAXISMOTION, SDL_FINGERDOWN - 1);
}

}  // namespace quarro::platform::gamepad
