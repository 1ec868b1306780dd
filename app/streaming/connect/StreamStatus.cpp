// Status descriptions for logs and tests.
#include "streaming/connect/StreamStatus.hpp"

namespace quarro::app {

// The visitor has one overload per alternative and no catch-all, so a new alternative in the
// variant will not compile until it gets a text here. States that carry data print it in
// parentheses: Reconnecting with attempt 2 gives "reconnecting(2)".
std::string StreamStatus::description() const {
  struct Describe {
    std::string operator()(const Idle&) const { return "idle"; }
    std::string operator()(const Connecting&) const { return "connecting"; }
    std::string operator()(const Connected&) const { return "connected"; }
    std::string operator()(const Reconnecting& r) const {
      return "reconnecting(" + std::to_string(r.attempt) + ")";
    }
    std::string operator()(const Failed& f) const {
      return "failed(" + f.stage + ", " + std::to_string(f.code) + ")";
    }
    std::string operator()(const Terminated& t) const { return "terminated(" + std::to_string(t.code) + ")"; }
  };
  return std::visit(Describe{}, value);
}

}  // namespace quarro::app
