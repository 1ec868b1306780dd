// A window without a screen for tests: virtual time, an in-memory clipboard, a recording desktop opener and
// window control.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/VirtualClock.hpp"
#include "quarro/platform/ui/WindowHost.hpp"

namespace quarro::platform::ui {

class HeadlessHost {
 public:
  // On a main executor and a virtual clock of its own.
  HeadlessHost(std::function<View()> root, Size size, Appearance appearance = Appearance::light);
  // On the test's main executor and virtual clock, so a view model's tasks (spawned on `main`, sleeping on
  // `clock`) and the views' timers move through one virtual time. `clock` settles by polling `main`.
  HeadlessHost(dispatch::MainExecutor& main, dispatch::VirtualClock& clock, std::function<View()> root,
               Size size, Appearance appearance = Appearance::light);
  ~HeadlessHost();

  WindowHost& window() { return *window_; }
  WindowHost* operator->() { return window_.get(); }
  dispatch::VirtualClock& clock() { return clock_; }
  dispatch::MainExecutor& main() { return main_; }
  // Runs ready work and updates until nothing is pending (bounded).
  void settle();
  // Moves virtual time, firing due timers and waking sleeping tasks in order, then settles.
  void advance(Duration by);
  const std::vector<std::string>& openedURLs() const { return opener_->openedURLs; }
  RecordingDesktopOpener& opener() { return *opener_; }
  MemoryClipboard& clipboard() { return *clipboard_; }
  // What the views did to their window (size, cursor, full screen).
  RecordingWindowControl& windowControl() { return *control_; }
  // Images the host's loader answers with (on the next turn); unknown addresses fail.
  std::map<std::string, std::shared_ptr<const Bitmap>> images;
  int imageLoads = 0;

 private:
  HeadlessHost(std::unique_ptr<dispatch::MainExecutor> ownMain, dispatch::MainExecutor* main,
               dispatch::VirtualClock* clock, std::function<View()> root, Size size, Appearance appearance);
  std::unique_ptr<dispatch::MainExecutor> ownMain_;
  std::unique_ptr<dispatch::VirtualClock> ownClock_;
  dispatch::MainExecutor& main_;
  dispatch::VirtualClock& clock_;
  std::shared_ptr<RecordingDesktopOpener> opener_ = std::make_shared<RecordingDesktopOpener>();
  std::shared_ptr<MemoryClipboard> clipboard_ = std::make_shared<MemoryClipboard>();
  std::shared_ptr<RecordingWindowControl> control_ = std::make_shared<RecordingWindowControl>();
  std::unique_ptr<WindowHost> window_;
};

}  // namespace quarro::platform::ui
