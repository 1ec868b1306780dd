// What the stream controller and its input forwarder use of one facade session: start, stop, statistics,
// key-frame requests, and the input of a sink. The real one wraps QuarroStreamSession; tests drive doubles.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QuarroStreamConfig.hpp"
#include "QuarroStreamListener.hpp"
#include "QuarroStreamSession.hpp"
#include "QuarroStreamStats.hpp"
#include "streaming/media/StreamInputSink.hpp"

namespace quarro::app {

class FacadeSession : public StreamInputSink {
 public:
  virtual void start(const bridge::QuarroStreamConfig& config) = 0;
  // Blocks until the core's threads have ended: never on the main thread.
  virtual void stop() = 0;
  virtual bridge::QuarroStreamStats stats() const = 0;
  virtual void requestIdr() = 0;
};

// Makes the session of one attempt around the controller's listener, which it must hold only weakly.
using FacadeSessionFactory =
    std::function<std::unique_ptr<FacadeSession>(std::weak_ptr<bridge::QuarroStreamListener>)>;

// The real facade: main-queue callbacks go through `mainQueue` (the main executor when empty).
std::unique_ptr<FacadeSession> makeBridgeFacadeSession(std::weak_ptr<bridge::QuarroStreamListener> listener,
                                                       bridge::QuarroStreamSession::MainQueue mainQueue = {});

}  // namespace quarro::app
