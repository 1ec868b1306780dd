// What a test scripts per HTTP method of one group of fake routes: refusals for the next requests and a wait
// before the next answer, refusal or not. Not locked: the lock of the state that holds it guards it.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "quarro/testing/FakeHttpServer.hpp"

namespace quarro::testing {

struct MethodScript {
  // The next `times` requests of the method get `reply` instead.
  void refuse(std::string method, Reply reply, int times) {
    refusals[std::move(method)] = {std::move(reply), times};
  }
  void delay(std::string method, std::chrono::milliseconds by) { delays[std::move(method)] = by; }

  // The wait scripted for the next answer to the method, used up by taking it.
  std::chrono::milliseconds takeDelay(const std::string& method) {
    auto it = delays.find(method);
    if (it == delays.end()) return {};
    auto by = it->second;
    delays.erase(it);
    return by;
  }

  // A scripted refusal of the method while any is left, answered after the scripted wait.
  std::optional<Reply> refused(const std::string& method) {
    auto it = refusals.find(method);
    if (it == refusals.end() || it->second.second == 0) return std::nullopt;
    --it->second.second;
    auto reply = it->second.first;
    reply.delay = takeDelay(method);
    return reply;
  }

 private:
  std::map<std::string, std::pair<Reply, int>> refusals;  // method: reply, times
  std::map<std::string, std::chrono::milliseconds> delays;
};

}  // namespace quarro::testing
