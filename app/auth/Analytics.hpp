// The usage-event client: a short in-memory queue of named events posted in batches of at most 25 to the
// orchestrator's "/v1/events" with the signed-in user's token and the identity headers. Best effort: events
// leave the queue before they are sent, are never sent twice, and no failure reaches the user. It also keeps
// the open streams, so each produces one start and exactly one end event. Main thread only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quarro/platform/defaults/DefaultsStore.hpp"
#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/dispatch/Clock.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/foundation/Uuid.hpp"

#include "auth/AnalyticsEvent.hpp"
#include "models/ServiceRef.hpp"
#include "orchestrator/RegionRegistry.hpp"
#include "orchestrator/UrlSession.hpp"

namespace quarro::app {

class Analytics {
 public:
  using TokenProvider = std::function<platform::dispatch::Async<std::optional<std::string>>()>;
  using Seconds = std::chrono::duration<double>;

  enum class StreamEnd { user, ended, takenOver, failed };
  // "user", "ended", "taken_over", "failed".
  static std::string_view rawValue(StreamEnd reason);

  struct StreamHandle {
    platform::foundation::Uuid id;
    bool operator==(const StreamHandle&) const = default;
    auto operator<=>(const StreamHandle&) const = default;
  };

  static constexpr std::size_t batchSize = 25;
  static constexpr std::size_t flushThreshold = 20;
  static constexpr std::chrono::seconds tickInterval{30};
  static constexpr std::chrono::seconds quitWait{2};

  struct Services {
    // Must outlive the client.
    ServiceRef<platform::defaults::DefaultsStore> defaults = platform::defaults::DefaultsStore::standard();
    // Events go to `baseUrl` + "/v1/events".
    std::string baseUrl = RegionRegistry::baseUrl(std::nullopt);
    UrlSession session = sharedUrlSession();
    ServiceRef<platform::dispatch::MainExecutor> main = platform::dispatch::MainExecutor::shared();
    ServiceRef<platform::dispatch::Clock> clock = platform::dispatch::Clock::system();
  };

  explicit Analytics(Services services);
  ~Analytics();
  Analytics(const Analytics&) = delete;
  Analytics& operator=(const Analytics&) = delete;

  // The app's one client, on the app's own services.
  static Analytics& shared();

  void track(std::string name, AnalyticsEvent::Params params = {});
  // Flushes at once, then every 30 seconds and whenever 20 events are queued. Replaces an earlier provider.
  void attach(TokenProvider provider);
  // Sends what is queued with one token; `timeout` applies to each request.
  platform::dispatch::Async<void> flush(Seconds timeout);
  // The settings switch; off empties the queue and forgets open streams.
  void setEnabled(bool on);

  // Nothing when analytics is off.
  std::optional<StreamHandle> streamStarted(std::string workspaceId, std::string machine);
  // An absent or unknown handle does nothing.
  void streamEnded(std::optional<StreamHandle> handle, StreamEnd reason);

  // Ends every open stream with "user". True when termination must wait for `completion`, which then runs
  // once, after a last flush or 2 seconds, whichever comes first; false to terminate at once (and
  // `completion` never runs).
  bool appWillQuit(std::function<void()> completion);
  // Sign-out: stops the periodic flush, drops the provider and the open streams, and sends the whole queue
  // with `lastAccessToken` without waiting (or drops it without one).
  void sessionEnded(std::optional<std::string> lastAccessToken);

  const std::vector<AnalyticsEvent>& queuedEvents() const;
  bool isEnabled() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quarro::app
