// Runs the workspace list model against two fake orchestrator regions (REST and WebSocket sides) over real
// sockets, on a main executor and a virtual clock of the test's own.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Task.hpp"
#include "quarro/platform/dispatch/VirtualClock.hpp"
#include "quarro/platform/net/Http.hpp"
#include "quarro/testing/FakeOrchestrator.hpp"
#include "quarro/testing/FakeWorkspaceWatch.hpp"

#include "orchestrator/tests/MainLoopDriver.hpp"
#include "orchestrator/tests/OrchestratorTestSupport.hpp"
#include "workspaces/WorkstationsViewModel.hpp"

namespace quarro::app::workspaces_testing {

using platform::dispatch::Async;

class TestSession : public SignedInSession {
 public:
  // Tests replace this to provoke failures: no value means there is no session token, and a value
  // other than "tok" is refused by both fake regions.
  std::optional<std::string> token = std::string("tok");
  // Reads the member on each call, so a token changed in the middle of a test applies from the
  // next request on.
  Async<std::optional<std::string>> validAccessToken() override { co_return token; }
};

// A workspace in the orchestrator's form.
inline std::string workspace(const std::string& id, const std::string& status,
                             const std::string& extra = "") {
  // extra is raw JSON members without a leading comma, for example "region":"eu-central-1".
  // Nothing is escaped, so ids and statuses must not contain quotes.
  return R"({"id":")" + id + R"(","status":")" + status + R"(","name":"Name )" + id + "\"" +
         (extra.empty() ? "" : "," + extra) + "}";
}

// Owns all that a model needs to run: the regions, their watches, the clock, the session and the
// HTTP client. The closures from services() point back into it, so it must outlive each model
// built from them.
class WorkspacesHarness : public testing_support::MainLoopDriver {
 public:
  // Members are initialised in declaration order, whatever the order here. The clock's callback
  // and the HTTP client use main from the base class, which is already constructed by then.
  WorkspacesHarness()
      : clock([this] { main.poll(); }),
        us(testing::FakeOrchestrator::Options{"us-east-1"}),
        eu(testing::FakeOrchestrator::Options{"eu-central-1"}),
        usWatch(us),
        euWatch(eu),
        http_(main.executor()) {
    // Static, so one configuration home is set up with the first harness and shared by the later
    // ones in the process.
    static testing_support::ConfigHome home;
    us.start();
    eu.start();
    us.requireToken("tok");
    eu.requireToken("tok");
    session = std::make_shared<TestSession>();
  }

  WorkstationsViewModel::Services services() {
    WorkstationsViewModel::Services s;
    s.clock = clock;
    s.clients.session = urlSession(http_);
    s.main = main;
    s.defaults = defaults;
    s.bestRegion = [this](UrlSession) -> Async<std::string> { co_return fastest; };
    s.openUrl = [this](const std::string& url) { opened.push_back(url); };
    s.webBaseUrl = "https://web.quarro.test";
    // The addresses are copied into the closure below after both servers have started in the
    // constructor.
    std::string usUrl = us.baseUrl(), euUrl = eu.baseUrl();
    s.clients.baseUrl = [usUrl, euUrl](std::optional<std::string_view> region) {
      // Any region but eu-central-1, and no region at all, leads to the US fake, which makes it
      // the default region.
      return region && *region == "eu-central-1" ? euUrl : usUrl;
    };
    return s;
  }

  // The list reply of the US region.
  void list(const std::string& workstationsJson, const std::string& extra = "") {
    std::string body =
        R"({"workstations":[)" + workstationsJson + "]" + (extra.empty() ? "" : "," + extra) + "}";
    us.route("GET", "/v1/workstations", testing::Reply{200, {{"Content-Type", "application/json"}}, body});
  }

  // Counts requests whose method and path both match exactly, so /v1/workstations does not include
  // /v1/workstations/a.
  int count(testing::FakeOrchestrator& region, const std::string& method, const std::string& path) {
    int n = 0;
    for (auto& r : region.requests())
      if (r.method == method && r.path == path) ++n;
    return n;
  }

  platform::dispatch::VirtualClock clock;
  // Declared before the watches, which are constructed on these servers and must be destroyed
  // first.
  testing::FakeOrchestrator us, eu;
  testing::FakeWorkspaceWatch usWatch, euWatch;
  std::shared_ptr<TestSession> session;
  platform::defaults::DefaultsStore defaults;
  std::string fastest = "us-east-1";
  std::vector<std::string> opened;

 private:
  platform::net::HttpClient http_;
};

class WorkspacesModelTest : public ::testing::Test {
 protected:
  // Declared before the model, so the model is destroyed while the servers, clock and executor it
  // uses still exist.
  WorkspacesHarness h;
  std::unique_ptr<WorkstationsViewModel> model = std::make_unique<WorkstationsViewModel>(h.services());

  // Ids in list order. A state that is loading or failed also gives an empty result, so tests that
  // care check the state itself.
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    if (auto* cards = model->state.get().value())
      for (auto& c : *cards) out.push_back(c.id);
    return out;
  }
  // Points into the model's current state, so look the card up again after each change instead of
  // keeping the pointer. It is null when the id or the whole list is absent.
  const WorkstationCardData* card(const std::string& id) const {
    if (auto* cards = model->state.get().value())
      for (auto& c : *cards)
        if (c.id == id) return &c;
    return nullptr;
  }
};

}  // namespace quarro::app::workspaces_testing
