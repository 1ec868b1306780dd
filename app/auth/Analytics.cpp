// All state lives on the main thread. Tasks hold the state strongly while they run, except the periodic
// ticker, which holds it weakly so that it never keeps a client alive.
#include "auth/Analytics.hpp"

#include <cmath>
#include <map>

#include "quarro/platform/dispatch/Task.hpp"

#include "orchestrator/AnalyticsIdentity.hpp"

namespace quarro::app {

namespace dispatch = platform::dispatch;

namespace {

struct OpenStream {
  std::string workspaceId;
  std::string machine;  // may be empty
  dispatch::Clock::TimePoint started;
};

// Shared by the start and end events so that both describe the stream with the same keys; an empty
// machine is left out rather than sent as "".
AnalyticsEvent::Params streamParams(const OpenStream& s) {
  AnalyticsEvent::Params params{{"workspace_id", s.workspaceId}};
  if (!s.machine.empty()) params["machine"] = s.machine;
  return params;
}

// Runs its action at most once, however often it is fired.
struct Once {
  std::function<void()> action;
  void fire() {
    // The action is moved out and cleared before it runs, so firing again from inside it finds
    // nothing. The explicit null matters because a moved-from std::function has no specified
    // content.
    auto run = std::move(action);
    action = nullptr;
    if (run) run();
  }
};

}  // namespace

// Kept behind a shared pointer so that a task suspended in a request can outlive the client
// object. Methods that may start such a task take that pointer as `self`.
struct Analytics::State {
  explicit State(Services s) : services(std::move(s)) {}

  Services services;
  AnalyticsQueue queue;
  std::map<StreamHandle, OpenStream> streams;
  TokenProvider tokenProvider;
  dispatch::Task ticker;
  bool flushing = false;

  // Asks the store on each call instead of caching, so a changed setting applies from the next
  // call.
  bool enabled() const { return AnalyticsIdentity::isEnabled(*services.defaults); }

  void track(std::string name, AnalyticsEvent::Params params, const std::shared_ptr<State>& self) {
    if (!enabled()) return;
    // Wall time gives the event its calendar timestamp; stream lengths use the clock's `now()`
    // instead.
    auto ms = std::chrono::duration<double, std::milli>(services.clock->wallNow().time_since_epoch()).count();
    queue.append(AnalyticsEvent{std::move(name), std::move(params), std::llround(ms)});
    // The 20th queued event starts a flush. Later ones may start more, but those return at once
    // while one is running. With no provider, events simply wait, and the queue drops the oldest
    // beyond its capacity.
    if (queue.events.size() >= flushThreshold && tokenProvider) {
      dispatch::spawn(services.main->executor(),
                      [self]() -> dispatch::Async<void> { co_await self->flush(Seconds(15)); });
    }
  }

  void endStream(std::map<StreamHandle, OpenStream>::iterator it, StreamEnd reason,
                 const std::shared_ptr<State>& self) {
    // The stream is moved out first because erasing invalidates the iterator. Erasing before
    // tracking also means the same handle can't produce a second end event.
    OpenStream stream = std::move(it->second);
    streams.erase(it);
    auto elapsed = std::chrono::duration<double>(services.clock->now() - stream.started).count();
    auto params = streamParams(stream);
    params["reason"] = std::string(rawValue(reason));
    // Rounded to whole seconds, so 2.4 becomes 2 and 2.5 becomes 3, and held at zero or above.
    params["duration_s"] = std::max<std::int64_t>(0, std::llround(elapsed));
    track("stream_end", std::move(params), self);
  }

  // Removes up to 25 of the oldest events and returns them: 60 queued events leave in batches of
  // 25, 25 and 10. An empty queue gives an empty batch.
  std::vector<AnalyticsEvent> takeBatch() {
    auto count = std::min(batchSize, queue.events.size());
    std::vector<AnalyticsEvent> batch(
        std::make_move_iterator(queue.events.begin()),
        std::make_move_iterator(queue.events.begin() + static_cast<std::ptrdiff_t>(count)));
    queue.events.erase(queue.events.begin(), queue.events.begin() + static_cast<std::ptrdiff_t>(count));
    return batch;
  }

  platform::net::HttpRequest request(const std::vector<AnalyticsEvent>& batch, const std::string& token,
                                     Seconds timeout) const {
    platform::net::HttpRequest r;
    r.method = "POST";
    r.url = services.baseUrl + "/v1/events";
    r.headers = {{"Authorization", "Bearer " + token}, {"X-Quarro-Client", "desktop"}};
    AnalyticsIdentity::apply(r, *services.defaults);
    r.headers.emplace_back("Content-Type", "application/json");
    r.body = AnalyticsEvent::batchJson(batch);
    // Converting fractional seconds to whole milliseconds cuts off any remainder.
    r.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(timeout);
    return r;
  }

  dispatch::Async<void> flush(Seconds timeout) {
    if (!enabled() || queue.events.empty() || !tokenProvider || flushing) co_return;
    // Set before the first suspension, so a flush started while this one waits for a token or an
    // answer returns early instead of sending alongside it. The guard below resets it on every way
    // out, including an exception.
    flushing = true;
    struct Clear {
      bool* flag;
      ~Clear() { *flag = false; }
    } clear{&flushing};
    // The copy keeps the callable alive while it is awaited, since sign-out can clear the member
    // in the meantime.
    auto provider = tokenProvider;
    auto token = co_await provider();
    if (!token) co_return;  // the queue waits for a later flush
    // The provider is tested again after each wait, so a sign-out during a request stops the loop.
    // The queue may also have been emptied while the token was fetched, which is why an empty
    // batch is skipped.
    while (tokenProvider) {
      auto batch = takeBatch();
      if (!batch.empty()) {
        auto send = services.session;
        auto r = request(batch, *token, timeout);
        (void)co_await send(std::move(r));  // the answer, or its absence, changes nothing
      }
      if (queue.events.empty()) break;
    }
  }
};

std::string_view Analytics::rawValue(StreamEnd reason) {
  switch (reason) {
    case StreamEnd::user:
      return "user";
    case StreamEnd::ended:
      return "ended";
    case StreamEnd::takenOver:
      return "taken_over";
    case StreamEnd::failed:
      return "failed";
  }
  // Reached only by a value outside the enumeration.
  return "ended";
}

Analytics::Analytics(Services services) : state_(std::make_shared<State>(std::move(services))) {}

Analytics::~Analytics() {
  // Ends the periodic loop now; otherwise it would sleep out its interval before noticing that the
  // state is gone.
  state_->ticker.cancel();
}

Analytics& Analytics::shared() {
  // Never destroyed, like the main executor its tasks run on: nothing at the end of the process can reach a
  // client that has gone.
  static auto* instance = new Analytics(Services{});
  return *instance;
}

void Analytics::track(std::string name, AnalyticsEvent::Params params) {
  state_->track(std::move(name), std::move(params), state_);
}

void Analytics::attach(TokenProvider provider) {
  auto& s = *state_;
  s.tokenProvider = std::move(provider);
  s.ticker.cancel();
  // The state owns the ticker, so a strong pointer inside the ticker's task would form a cycle.
  // The clock is captured separately so that sleeping needs no state, and `self` is released
  // before each new sleep.
  std::weak_ptr<State> weak = state_;
  s.ticker = dispatch::spawn(s.services.main->executor(),
                             [weak, clock = s.services.clock]() -> dispatch::Async<void> {
                               for (;;) {
                                 co_await clock->sleepFor(tickInterval);
                                 auto self = weak.lock();
                                 if (!self) co_return;
                                 co_await self->flush(Seconds(15));
                               }
                             });
  auto self = state_;
  dispatch::spawn(s.services.main->executor(),
                  [self]() -> dispatch::Async<void> { co_await self->flush(Seconds(15)); });
}

dispatch::Async<void> Analytics::flush(Seconds timeout) {
  auto self = state_;
  co_await self->flush(timeout);
}

void Analytics::setEnabled(bool on) {
  (void)state_->services.defaults->setBool(AnalyticsIdentity::enabledKey, on);
  // Events already queued must not go out after switching off. With the streams forgotten, a later
  // end call finds no handle and does nothing.
  if (!on) {
    state_->queue.events.clear();
    state_->streams.clear();
  }
}

std::optional<Analytics::StreamHandle> Analytics::streamStarted(std::string workspaceId,
                                                                std::string machine) {
  if (!state_->enabled()) return std::nullopt;
  StreamHandle handle{platform::foundation::Uuid::random()};
  OpenStream stream{std::move(workspaceId), std::move(machine), state_->services.clock->now()};
  // Built before the stream is moved into the map, which would leave its strings unusable here.
  auto params = streamParams(stream);
  state_->streams.emplace(handle, std::move(stream));
  track("stream_start", std::move(params));
  return handle;
}

void Analytics::streamEnded(std::optional<StreamHandle> handle, StreamEnd reason) {
  if (!handle) return;
  auto it = state_->streams.find(*handle);
  if (it == state_->streams.end()) return;
  state_->endStream(it, reason, state_);
}

bool Analytics::appWillQuit(std::function<void()> completion) {
  auto& s = *state_;
  while (!s.streams.empty()) s.endStream(s.streams.begin(), StreamEnd::user, state_);
  // Checked after the streams are ended, because their end events may be the only ones queued.
  if (!s.enabled() || s.queue.events.empty() || !s.tokenProvider) return false;
  // Shared by the two tasks below: whichever finishes first runs the completion, and the other
  // finds it already spent.
  auto once = std::make_shared<Once>(Once{std::move(completion)});
  auto self = state_;
  dispatch::spawn(s.services.main->executor(), [self, once]() -> dispatch::Async<void> {
    co_await self->flush(Seconds(quitWait));
    once->fire();
  });
  dispatch::spawn(s.services.main->executor(), [once, clock = s.services.clock]() -> dispatch::Async<void> {
    try {
      co_await clock->sleepFor(quitWait);
    } catch (...) {
      // a cut-short wait still lets termination go on
    }
    once->fire();
  });
  return true;
}

void Analytics::sessionEnded(std::optional<std::string> lastAccessToken) {
  auto& s = *state_;
  s.ticker.cancel();
  s.ticker = dispatch::Task{};
  // Clearing the provider stops a flush that is suspended in a request from taking another batch
  // with the old session's token.
  s.tokenProvider = nullptr;
  s.streams.clear();
  // Each pass takes a batch off the queue, so the loop ends even without a token, when the batches
  // are just discarded. With one, the requests are started without waiting for each other.
  while (!s.queue.events.empty()) {
    auto batch = s.takeBatch();
    if (!lastAccessToken) continue;
    // Nobody waits for these; they hold only what they send.
    auto r = s.request(batch, *lastAccessToken, Seconds(10));
    dispatch::spawn(s.services.main->executor(),
                    [send = s.services.session, r = std::move(r)]() mutable -> dispatch::Async<void> {
                      (void)co_await send(std::move(r));
                    });
  }
}

const std::vector<AnalyticsEvent>& Analytics::queuedEvents() const {
  return state_->queue.events;
}

bool Analytics::isEnabled() const {
  return state_->enabled();
}

}  // namespace quarro::app
