// One open watch socket read as a stream of decoded messages. Only the newest message not yet taken is
// kept: each one supersedes the last, so a slow reader never piles up old lists. Frames that do not
// decode and binary frames are dropped. Letting go of the stream closes the socket with 1001 (going away).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/net/WebSocket.hpp"

namespace quarro::app {

// The handshake headers of a watch: the identity headers only; the token travels in the URL.
platform::net::HeaderList watchHeaders();
// A text frame as one message; none when it is not a JSON object of the message's form.
// Defined for WorkstationsSnapshot and WatchSnapshot.
template <class Snapshot>
std::optional<Snapshot> decodeWatchFrame(const std::string& frame);

template <class Snapshot>
class WatchStream {
 public:
  static constexpr std::uint16_t goingAway = 1001;

  // Starts connecting at once on `executor`.
  WatchStream(boost::asio::any_io_executor executor, std::string url)
      : state_(std::make_shared<State>(executor)) {
    boost::asio::co_spawn(executor, pump(state_, std::move(url)), boost::asio::detached);
  }
  ~WatchStream() {
    state_->released = true;
    state_->signal.cancel();
    if (state_->socket && !state_->ended)
      boost::asio::co_spawn(state_->signal.get_executor(), goAway(state_), boost::asio::detached);
  }
  WatchStream(const WatchStream&) = delete;
  WatchStream& operator=(const WatchStream&) = delete;

  // The next message; none once the socket failed or closed.
  platform::dispatch::Async<std::optional<Snapshot>> next() {
    auto state = state_;
    for (;;) {
      if (state->latest) {
        auto out = std::move(state->latest);
        state->latest.reset();
        co_return out;
      }
      if (state->ended) co_return std::nullopt;
      state->signal.expires_at(boost::asio::steady_timer::time_point::max());
      auto [ec] = co_await state->signal.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
      (void)ec;
      auto cancellation = co_await platform::dispatch::cancellationState;
      if (platform::dispatch::isCancelled(cancellation)) co_await platform::dispatch::checkCancellation();
    }
  }

 private:
  struct State {
    explicit State(const boost::asio::any_io_executor& executor)
        : signal(executor, boost::asio::steady_timer::time_point::max()) {}
    boost::asio::steady_timer signal;
    std::unique_ptr<platform::net::WebSocketTask> socket;
    std::optional<Snapshot> latest;
    bool ended = false;
    bool released = false;
  };

  static platform::dispatch::Async<void> pump(std::shared_ptr<State> state, std::string url) {
    auto executor = co_await boost::asio::this_coro::executor;
    auto opened = co_await platform::net::WebSocketTask::connect(executor, std::move(url), watchHeaders(),
                                                                 std::chrono::seconds{60});
    if (!opened) {
      finish(*state);
      co_return;
    }
    state->socket = std::move(*opened);
    if (state->released) {
      co_await goAway(state);
      co_return;
    }
    for (;;) {
      auto frame = co_await state->socket->receive();
      if (!frame) break;
      auto decoded = decodeWatchFrame<Snapshot>(*frame);
      if (!decoded) continue;
      state->latest = std::move(*decoded);
      state->signal.cancel();
    }
    finish(*state);
  }

  static platform::dispatch::Async<void> goAway(std::shared_ptr<State> state) {
    state->ended = true;
    co_await state->socket->close(goingAway);
  }

  static void finish(State& state) {
    state.ended = true;
    state.signal.cancel();
  }

  std::shared_ptr<State> state_;
};

}  // namespace quarro::app
