// Two fake orchestrator regions over real sockets, on a main executor and a virtual clock of the test's own,
// with a signed-in session; a feature's harness adds its fakes and makes its model's services from these.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quarro/platform/dispatch/VirtualClock.hpp"
#include "quarro/platform/net/Http.hpp"
#include "quarro/testing/FakeOrchestrator.hpp"

#include "orchestrator/SignedInSession.hpp"
#include "orchestrator/UrlSession.hpp"
#include "orchestrator/tests/MainLoopDriver.hpp"
#include "orchestrator/tests/OrchestratorTestSupport.hpp"

namespace quarro::app::testing_support {

class TokenSession : public SignedInSession {
 public:
  std::optional<std::string> token = std::string("tok");
  platform::dispatch::Async<std::optional<std::string>> validAccessToken() override { co_return token; }
};

class TwoRegionsHarness : public MainLoopDriver {
 public:
  TwoRegionsHarness()
      : clock([this] { main.poll(); }),
        us(testing::FakeOrchestrator::Options{"us-east-1"}),
        eu(testing::FakeOrchestrator::Options{"eu-central-1"}),
        http_(main.executor()) {
    static ConfigHome home;
    us.start();
    eu.start();
    session = std::make_shared<TokenSession>();
  }

  UrlSession httpSession() { return urlSession(http_); }
  // "eu-central-1" goes to the EU region, anything else to the US one.
  std::function<std::string(std::optional<std::string_view> region)> baseUrl() const {
    std::string usUrl = us.baseUrl(), euUrl = eu.baseUrl();
    return [usUrl, euUrl](std::optional<std::string_view> region) {
      return region && *region == "eu-central-1" ? euUrl : usUrl;
    };
  }

  // Requests the region received for method and path.
  int count(testing::FakeOrchestrator& region, const std::string& method, const std::string& path) {
    int n = 0;
    for (auto& r : region.requests())
      if (r.method == method && r.path == path) ++n;
    return n;
  }
  std::optional<testing::RecordedRequest> lastTo(testing::FakeOrchestrator& region, const std::string& method,
                                                 const std::string& path) {
    std::optional<testing::RecordedRequest> out;
    for (auto& r : region.requests())
      if (r.method == method && r.path == path) out = r;
    return out;
  }

  platform::dispatch::VirtualClock clock;
  testing::FakeOrchestrator us, eu;
  std::shared_ptr<TokenSession> session;

 private:
  platform::net::HttpClient http_;
};

}  // namespace quarro::app::testing_support
