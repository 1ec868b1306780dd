// What a workspace says when the stream asks where to reconnect: ready with a fresh configuration, moving to
// another machine (wait), or gone (give up).
#pragma once

#include <variant>

#include "streaming/media/SessionConfig.hpp"

namespace quarro::app {

struct ReconnectTarget {
  struct Ready {
    SessionConfig config;
  };
  struct Moving {};
  struct Gone {};

  std::variant<Ready, Moving, Gone> value;

  static ReconnectTarget ready(SessionConfig config) { return {Ready{std::move(config)}}; }
  static ReconnectTarget moving() { return {Moving{}}; }
  static ReconnectTarget gone() { return {Gone{}}; }
};

}  // namespace quarro::app
