// Where a stream stands: idle, connecting, connected, waiting to reconnect (with the attempt number), failed
// at a stage (with its name and code), or terminated (with the core's code, -1 when reconnection gave up).
#pragma once

#include <string>
#include <variant>

namespace quarro::app {

struct StreamStatus {
  struct Idle {
    friend bool operator==(const Idle&, const Idle&) = default;
  };
  struct Connecting {
    friend bool operator==(const Connecting&, const Connecting&) = default;
  };
  struct Connected {
    friend bool operator==(const Connected&, const Connected&) = default;
  };
  struct Reconnecting {
    int attempt = 0;
    friend bool operator==(const Reconnecting&, const Reconnecting&) = default;
  };
  struct Failed {
    std::string stage;
    int code = 0;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  struct Terminated {
    int code = 0;
    friend bool operator==(const Terminated&, const Terminated&) = default;
  };

  std::variant<Idle, Connecting, Connected, Reconnecting, Failed, Terminated> value;

  static StreamStatus idle() { return {Idle{}}; }
  static StreamStatus connecting() { return {Connecting{}}; }
  static StreamStatus connected() { return {Connected{}}; }
  static StreamStatus reconnecting(int attempt) { return {Reconnecting{attempt}}; }
  static StreamStatus failed(std::string stage, int code) { return {Failed{std::move(stage), code}}; }
  static StreamStatus terminated(int code) { return {Terminated{code}}; }

  template <class C>
  bool is() const noexcept {
    return std::holds_alternative<C>(value);
  }
  template <class C>
  const C* as() const noexcept {
    return std::get_if<C>(&value);
  }
  // "idle", "connecting", "connected", "reconnecting(2)", "failed(RTSP_HANDSHAKE, -1)", "terminated(-1)".
  std::string description() const;

  friend bool operator==(const StreamStatus&, const StreamStatus&) = default;
};

}  // namespace quarro::app
