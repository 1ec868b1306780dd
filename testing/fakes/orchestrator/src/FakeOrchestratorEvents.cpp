// The usage events the fake orchestrator received.
#include "quarro/testing/FakeOrchestrator.hpp"

namespace quarro::testing {

std::vector<RecordedRequest> FakeOrchestrator::eventPosts() const {
  std::vector<RecordedRequest> posts;
  for (auto& r : requests()) {
    if (r.method == "POST" && r.path == "/v1/events") posts.push_back(std::move(r));
  }
  return posts;
}

}  // namespace quarro::testing
