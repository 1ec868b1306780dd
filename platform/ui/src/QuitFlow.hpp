// How the application quits: it asks whether it may (the answer may come later, but no later than a limit),
// then runs the will-quit hook, then ends. Waits on a clock, so tests run it in virtual time.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "quarro/platform/dispatch/Clock.hpp"
#include "quarro/platform/dispatch/Timer.hpp"
#include "quarro/platform/ui/Application.hpp"

namespace quarro::platform::ui {

class QuitFlow {
 public:
  QuitFlow(boost::asio::any_io_executor executor, dispatch::Clock& clock,
           dispatch::Clock::Duration limit = std::chrono::seconds(2));
  ~QuitFlow();
  QuitFlow(const QuitFlow&) = delete;
  QuitFlow& operator=(const QuitFlow&) = delete;

  void setShouldQuit(ShouldQuit ask) { ask_ = std::move(ask); }
  void setWillQuit(std::function<void()> hook) { willQuit_ = std::move(hook); }
  // Starts quitting unless that is under way already; `done` runs once, right after the will-quit hook.
  void request(std::function<void()> done);
  bool underWay() const { return state_->phase != Phase::idle; }

 private:
  enum class Phase { idle, asking, finished };
  struct State {
    Phase phase = Phase::idle;
  };
  void finish();

  boost::asio::any_io_executor executor_;
  dispatch::Clock& clock_;
  dispatch::Clock::Duration limit_;
  ShouldQuit ask_;
  std::function<void()> willQuit_, done_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  dispatch::Timer timer_;
};

}  // namespace quarro::platform::ui
