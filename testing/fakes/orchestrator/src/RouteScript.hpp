// Refusals and waits a test scripts for the routes of a fake, by method and route pattern, each used up after
// its number of times (a count below one never runs out). Not locked: the lock of the state that holds it
// guards it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quarro/testing/FakeHttpServer.hpp"

namespace quarro::testing {

class RouteScript {
 public:
  void refuse(std::string method, std::string pattern, int status, std::string body, int times) {
    refusals_.push_back({std::move(method), std::move(pattern), status, std::move(body), {}, times});
  }
  void delay(std::string method, std::string pattern, std::chrono::milliseconds by, int times) {
    delays_.push_back({std::move(method), std::move(pattern), 0, {}, by, times});
  }

  // The answer to one request of a route: the scripted refusal, else what `answer` gives, after the scripted
  // wait.
  template <class Answer>
  Reply answer(const std::string& method, const std::string& pattern, Answer&& answer) {
    std::chrono::milliseconds wait{0};
    if (auto d = take(delays_, method, pattern)) wait = d->delay;
    Reply out;
    if (auto refused = take(refusals_, method, pattern))
      out = Reply{refused->status, {{"Content-Type", "application/json"}}, refused->body};
    else
      out = answer();
    out.delay = wait;
    return out;
  }

 private:
  struct Scripted {
    std::string method, pattern;
    int status = 0;
    std::string body;
    std::chrono::milliseconds delay{0};
    int times = 1;
  };

  // The first scripted entry for this route, used up.
  static std::optional<Scripted> take(std::vector<Scripted>& list, const std::string& method,
                                      const std::string& pattern) {
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (it->method != method || it->pattern != pattern) continue;
      Scripted s = *it;
      if (it->times > 0 && --it->times == 0) list.erase(it);
      return s;
    }
    return std::nullopt;
  }

  std::vector<Scripted> refusals_, delays_;
};

}  // namespace quarro::testing
