// Runs the machines model against two fake orchestrator regions over real sockets, on a main executor and a
// virtual clock of the test's own. Requests whose path ends with a chosen suffix can be made to time out at
// once, as the client's time-out would end them.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Task.hpp"
#include "quarro/platform/dispatch/VirtualClock.hpp"
#include "quarro/platform/net/Http.hpp"
#include "quarro/testing/FakeMachines.hpp"
#include "quarro/testing/FakeOrchestrator.hpp"

#include "machines/MachinesViewModel.hpp"
#include "orchestrator/tests/MainLoopDriver.hpp"
#include "orchestrator/tests/OrchestratorTestSupport.hpp"

namespace quarro::app::machines_testing {

using Doc = nlohmann::json;
using platform::dispatch::Async;
using namespace std::chrono_literals;

// A session whose token the test can swap between requests. The default "tok" is the one both
// regions of the harness require; nullopt plays the user without a token.
class TestSession : public SignedInSession {
 public:
  std::optional<std::string> token = std::string("tok");
  Async<std::optional<std::string>> validAccessToken() override { co_return token; }
};

// Wraps the machine in a "machine" object. The id follows from the name ("gpu-1" gets "id-gpu-1"),
// and job() builds its machine_id the same way, so the two must change together.
inline Doc machine(const std::string& name, const std::string& status, Doc extra = Doc::object()) {
  Doc m = {
      {"id", "id-" + name}, {"name", name}, {"size_id", "gpu-24"}, {"status", status}, {"home_used_gb", 20}};
  // Written after the defaults, so a key in extra replaces the default of the same name.
  for (auto& [k, v] : extra.items()) m[k] = v;
  return {{"machine", m}};
}

inline Doc job(const std::string& id, const std::string& machineName, const std::string& status,
               std::int64_t seconds = 0) {
  return {{"id", id},
          {"machine_id", "id-" + machineName},
          {"machine_name", machineName},
          {"command", "python train.py"},
          {"status", status},
          {"running_seconds", seconds}};
}

// Owns the clock, both regions and the HTTP client. The base, and with it main, is built before
// the clock whose callback polls it, and the regions come before the fake machines that are built
// on them; keep that member order.
class MachinesHarness : public testing_support::MainLoopDriver {
 public:
  MachinesHarness()
      : clock([this] { main.poll(); }),
        us(testing::FakeOrchestrator::Options{"us-east-1"}),
        eu(testing::FakeOrchestrator::Options{"eu-central-1"}),
        usMachines(us),
        euMachines(eu),
        http_(main.executor()) {
    // Static, so one config home is made by the first harness and shared by the later ones in the
    // process.
    static testing_support::ConfigHome home;
    us.requireToken("tok");
    eu.requireToken("tok");
    us.start();
    eu.start();
    session = std::make_shared<TestSession>();
  }

  // The session function captures this, so the harness must outlive every model built from these
  // services.
  MachinesViewModel::Services services() {
    MachinesViewModel::Services s;
    s.main = main;
    s.clock = clock;
    auto send = urlSession(http_);
    s.clients.session = [this, send](platform::net::HttpRequest r) -> Async<platform::net::HttpResult> {
      // The set is looked at on each request, so a suffix added after services() still counts. A
      // match returns here and nothing is sent.
      for (auto& suffix : timeOut)
        if (r.url.ends_with(suffix))
          co_return std::unexpected(
              platform::net::NetError{platform::net::NetErrorCode::timedOut, "timed out"});
      co_return co_await send(std::move(r));
    };
    // Only "eu-central-1" leads to the second region; no region, or an unknown one, goes to the
    // first.
    std::string usUrl = us.baseUrl(), euUrl = eu.baseUrl();
    s.clients.baseUrl = [usUrl, euUrl](std::optional<std::string_view> region) {
      return region && *region == "eu-central-1" ? euUrl : usUrl;
    };
    return s;
  }

  // Lets answers already on their way arrive.
  void settle() {
    // Twenty rounds of 5 ms, about 100 ms of real time. The virtual clock stands still, so no poll
    // comes due here.
    for (int i = 0; i < 20; ++i)
      main.runUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds{5});
  }
  // Seconds until the next poll, if one waits.
  std::optional<std::int64_t> nextPollIn() const {
    // Whole seconds, cut rather than rounded: 3.9 s left reads as 3.
    auto next = clock.nextDeadline();
    if (!next) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::seconds>(*next - clock.now()).count();
  }
  // Compares the whole event, so "w1" does not count reads of "w10".
  int reads(testing::FakeMachines& region, const std::string& workspace) {
    int n = 0;
    for (auto& e : region.events())
      if (e == "read " + workspace) ++n;
    return n;
  }

  platform::dispatch::VirtualClock clock;
  testing::FakeOrchestrator us, eu;
  testing::FakeMachines usMachines, euMachines;
  std::shared_ptr<TestSession> session;
  std::set<std::string> timeOut;

 private:
  platform::net::HttpClient http_;
};

class MachinesModelTest : public ::testing::Test {
 protected:
  // Declared before the model so that it is destroyed after it; the model's services point into
  // the harness.
  MachinesHarness h;
  std::unique_ptr<MachinesViewModel> model = std::make_unique<MachinesViewModel>(h.services());

  // Returns once the load has finished. The default is a single workspace without a region, which
  // the first region serves.
  void load(std::vector<MachinesViewModel::WorkspaceRef> workspaces = {{"w1", std::nullopt}}) {
    h.run(model->load(h.session, std::move(workspaces)));
  }
};

}  // namespace quarro::app::machines_testing
