// What a test scripts per HTTP method of one group of fake routes: refusals for the next requests, and a wait
// or a gate before the next answer, refusal or not. Not locked: the lock of the state that holds it guards
// it.
#pragma once

#include <chrono>
#include <map>
#include <memory>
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

  // The next answer to the method waits for the gate returned.
  std::shared_ptr<ReplyGate> hold(std::string method) {
    auto gate = std::make_shared<ReplyGate>();
    gates[std::move(method)] = gate;
    return gate;
  }

  // `reply` with the wait and the gate scripted for the method's next answer, used up by taking them.
  Reply paced(const std::string& method, Reply reply) {
    if (auto it = delays.find(method); it != delays.end()) {
      reply.delay = it->second;
      delays.erase(it);
    }
    if (auto it = gates.find(method); it != gates.end()) {
      reply.gate = std::move(it->second);
      gates.erase(it);
    }
    return reply;
  }

  // A scripted refusal of the method while any is left, answered after the scripted wait.
  std::optional<Reply> refused(const std::string& method) {
    auto it = refusals.find(method);
    if (it == refusals.end() || it->second.second == 0) return std::nullopt;
    --it->second.second;
    return paced(method, it->second.first);
  }

 private:
  std::map<std::string, std::pair<Reply, int>> refusals;  // method: reply, times
  std::map<std::string, std::chrono::milliseconds> delays;
  std::map<std::string, std::shared_ptr<ReplyGate>> gates;
};

}  // namespace quarro::testing
