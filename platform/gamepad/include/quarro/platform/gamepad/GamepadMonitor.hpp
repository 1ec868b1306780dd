// Watches the game controllers SDL knows: the ones connected when it starts, and each one added, removed or
// changed afterwards. SDL notices changes where its events are pumped (the app's event loop, or
// pumpEvents()); the monitor hands each on through `post`, so handlers run outside SDL's event code, on the
// main thread by default.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quarro/platform/gamepad/Gamepad.hpp"

namespace quarro::platform::gamepad {

class GamepadMonitor {
 public:
  struct Handlers {
    std::function<void(Gamepad&)> added;
    std::function<void(Gamepad&)> removed;  // runs before the controller is closed
    std::function<void(Gamepad&)> changed;  // a button, trigger or stick moved
  };
  using Post = std::function<void(std::function<void()>)>;

  // Opens SDL's game-controller subsystem and every controller connected now. Without `post`, handling is
  // posted to the main executor. Construct, use and destroy on one thread.
  explicit GamepadMonitor(Post post = {});
  ~GamepadMonitor();
  GamepadMonitor(const GamepadMonitor&) = delete;
  GamepadMonitor& operator=(const GamepadMonitor&) = delete;

  void setHandlers(Handlers handlers);
  // The controllers open now, in the order they connected.
  std::vector<Gamepad*> connected() const;
  // Why SDL's controller support could not start; empty when it did.
  const std::string& unavailableReason() const;

  // Pumps SDL's events and drops the controller events from SDL's queue: for use where no event loop runs.
  static void pumpEvents();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quarro::platform::gamepad
