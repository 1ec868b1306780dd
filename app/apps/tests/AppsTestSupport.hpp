// Runs the applications models against a fake orchestrator with its application routes over real sockets,
// on a main executor and a virtual clock of the test's own, with a demo catalogue seeded.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Task.hpp"
#include "quarro/platform/dispatch/VirtualClock.hpp"
#include "quarro/platform/net/Http.hpp"
#include "quarro/testing/FakeApplications.hpp"
#include "quarro/testing/FakeOrchestrator.hpp"

#include "apps/ApplicationsViewModel.hpp"
#include "apps/EnvironmentViewModel.hpp"
#include "orchestrator/tests/MainLoopDriver.hpp"
#include "orchestrator/tests/OrchestratorTestSupport.hpp"

namespace quarro::app::apps_testing {

using Doc = nlohmann::json;
using platform::dispatch::Async;

class TestSession : public SignedInSession {
 public:
  std::optional<std::string> token = std::string("tok");
  Async<std::optional<std::string>> validAccessToken() override { co_return token; }
};

inline Doc demoCatalog() {
  return Doc::parse(R"({
    "categories": [{"id": "3d", "name": "3D"}, {"id": "code", "name": "Code"}, {"id": "audio", "name": "Audio"}],
    "apps": [
      {"id": "blender", "name": "Blender", "category": "3d", "summary": "Model, sculpt and render",
       "download": "1.1 GB", "logo_path": "/logos/blender.svg"},
      {"id": "cuda", "name": "CUDA toolkit", "category": "code", "summary": "GPU compilers and libraries"},
      {"id": "comfyui", "name": "ComfyUI", "category": "3d", "summary": "Node-based image generation",
       "requires": ["cuda"]},
      {"id": "vscode", "name": "VS Code", "category": "code", "summary": "Code editor in the browser"}
    ],
    "revision": "r1"})");
}

class AppsHarness : public testing_support::MainLoopDriver {
 public:
  AppsHarness() : clock([this] { main.poll(); }), fake(), apps(fake), http_(main.executor()) {
    static testing_support::ConfigHome home;
    fake.requireToken("tok");
    fake.start();
    apps.setCatalog(demoCatalog());
    session = std::make_shared<TestSession>();
  }

  ApplicationsViewModel::Services services() {
    ApplicationsViewModel::Services s;
    s.main = main;
    s.clock = clock;
    s.clients.session = counted(urlSession(http_));
    std::string url = fake.baseUrl();
    s.clients.baseUrl = [url](std::optional<std::string_view>) { return url; };
    s.track = [this](std::string name, AnalyticsEvent::Params params) {
      events.emplace_back(std::move(name), std::move(params));
    };
    return s;
  }

  // The environment model on the same executor, clock and fake; requests `timesOut` picks end in a
  // time-out without reaching the fake.
  EnvironmentViewModel::Services envServices() {
    EnvironmentViewModel::Services s;
    s.main = main;
    s.clock = clock;
    UrlSession inner = counted(urlSession(http_));
    s.clients.session = [this, inner](platform::net::HttpRequest r) -> Async<platform::net::HttpResult> {
      if (timesOut && timesOut(r))
        co_return std::unexpected(
            platform::net::NetError{platform::net::NetErrorCode::timedOut, "timed out"});
      co_return co_await inner(std::move(r));
    };
    std::string url = fake.baseUrl();
    s.clients.baseUrl = [url](std::optional<std::string_view>) { return url; };
    return s;
  }
  std::function<bool(const platform::net::HttpRequest&)> timesOut;

  // Lets answers that are on their way arrive: runs the executor until no request sent through the models'
  // sessions is out, so whatever an answer woke has gone on to its next wait.
  void settle() {
    main.poll();
    if (!drive([this] { return *outstanding_ == 0; })) ADD_FAILURE() << "a request stayed unanswered";
  }
  // Moves virtual time on and lets what it woke finish its requests.
  void advance(std::chrono::seconds by) {
    clock.advance(by);
    settle();
  }

  int count(const std::string& method, const std::string& path) {
    int n = 0;
    for (auto& r : fake.requests())
      if (r.method == method && r.path == path) ++n;
    return n;
  }

  platform::dispatch::VirtualClock clock;
  testing::FakeOrchestrator fake;
  testing::FakeApplications apps;
  std::shared_ptr<TestSession> session;
  std::vector<std::pair<std::string, AnalyticsEvent::Params>> events;

 private:
  // Sends through `inner`, counting the request as out until its answer is back or the wait is dropped.
  static Async<platform::net::HttpResult> send(UrlSession inner, std::shared_ptr<int> outstanding,
                                               platform::net::HttpRequest request) {
    struct Out {
      std::shared_ptr<int> count;
      explicit Out(std::shared_ptr<int> c) : count(std::move(c)) { ++*count; }
      ~Out() { --*count; }
    } out(std::move(outstanding));
    co_return co_await inner(std::move(request));
  }
  UrlSession counted(UrlSession inner) {
    return [inner = std::move(inner), outstanding = outstanding_](platform::net::HttpRequest request) {
      return send(inner, outstanding, std::move(request));
    };
  }

  std::shared_ptr<int> outstanding_ = std::make_shared<int>(0);
  platform::net::HttpClient http_;
};

}  // namespace quarro::app::apps_testing
