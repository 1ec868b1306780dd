// The reply to "may I quit" can come from any thread and at most once counts: the first of the reply and
// the time limit finishes the quit.
#include "QuitFlow.hpp"

#include <boost/asio/post.hpp>

namespace quarro::platform::ui {

QuitFlow::QuitFlow(boost::asio::any_io_executor executor, dispatch::Clock& clock,
                   dispatch::Clock::Duration limit)
    : executor_(std::move(executor)), clock_(clock), limit_(limit) {}

QuitFlow::~QuitFlow() {
  // A reply arriving after the application went finds nothing to finish.
  state_->phase = Phase::finished;
}

void QuitFlow::request(std::function<void()> done) {
  if (state_->phase != Phase::idle) return;
  state_->phase = Phase::asking;
  done_ = std::move(done);
  if (!ask_) return finish();
  std::weak_ptr<State> weak = state_;
  auto proceed = [this, weak, executor = executor_] {
    boost::asio::post(executor, [this, weak] {
      if (auto s = weak.lock(); s && s->phase == Phase::asking) finish();
    });
  };
  if (ask_(proceed) == QuitReply::now) return finish();
  timer_ = dispatch::Timer::once(executor_, clock_, limit_, [this, weak] {
    if (auto s = weak.lock(); s && s->phase == Phase::asking) finish();
  });
}

void QuitFlow::finish() {
  state_->phase = Phase::finished;
  timer_.invalidate();
  if (willQuit_) willQuit_();
  if (auto done = std::exchange(done_, nullptr)) done();
}

}  // namespace quarro::platform::ui
