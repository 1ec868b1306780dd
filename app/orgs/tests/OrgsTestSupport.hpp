// Runs the organizations model against two fake orchestrator regions over real sockets, on a main executor
// and a virtual clock of the test's own, with a demo organization seeded in the fakes.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <quarro/platform/dispatch/MainExecutor.hpp>
#include <quarro/platform/dispatch/Task.hpp>
#include <quarro/platform/dispatch/VirtualClock.hpp>
#include <quarro/platform/net/Http.hpp>
#include <quarro/testing/FakeOrchestrator.hpp>
#include <quarro/testing/FakeOrgs.hpp>

#include "orchestrator/tests/MainLoopDriver.hpp"
#include "orchestrator/tests/OrchestratorTestSupport.hpp"
#include "orgs/OrgsViewModel.hpp"

namespace quarro::app::orgs_testing {

using Doc = nlohmann::json;
using platform::dispatch::Async;

class TestSession : public SignedInSession {
 public:
  std::optional<std::string> token = std::string("tok");
  Async<std::optional<std::string>> validAccessToken() override { co_return token; }
};

inline const std::string kAcme = "org-acme";

// The organization most tests use: the user owns "Acme", with Bea (a member of "Render farm"), Cal (an owner)
// and Dee (a member of "Render farm" and "Archive"); one invitation waits.
inline void seedAcme(testing::FakeOrgs& orgs, bool userOwns = true) {
  orgs.addOrg(
      {{"id", kAcme},
       {"name", "Acme"},
       {"role", userOwns ? "owner" : "member"},
       {"workspaces", 2},
       {"people", 4},
       {"owners", Doc::array({{{"sub", "u-cal"}, {"name", "Cal Reyes"}, {"email", "cal@acme.test"}}})}});
  orgs.addOrg({{"id", "org-home"}, {"name", "Home"}, {"role", "owner"}, {"signup", true}});
  orgs.addPerson(kAcme, {{"sub", "u-bea"},
                         {"name", "Bea Lund"},
                         {"email", "bea@acme.test"},
                         {"role", "member"},
                         {"workspaces", Doc::array({{{"id", "w-render"}, {"name", "Render farm"}}})}});
  orgs.addPerson(kAcme,
                 {{"sub", "u-cal"}, {"name", "Cal Reyes"}, {"email", "cal@acme.test"}, {"role", "owner"}});
  orgs.addPerson(kAcme, {{"sub", "u-me"},
                         {"name", "Ada Quill"},
                         {"email", "ada@acme.test"},
                         {"role", userOwns ? "owner" : "member"},
                         {"you", true}});
  orgs.addPerson(kAcme, {{"sub", "u-dee"},
                         {"name", ""},
                         {"email", "dee@acme.test"},
                         {"role", "member"},
                         {"workspaces", Doc::array({{{"id", "w-render"}, {"name", "Render farm"}},
                                                    {{"id", "w-archive"}, {"name", "Archive"}}})}});
  orgs.addInvitation(kAcme,
                     {{"id", "inv-1"},
                      {"email", "eve@acme.test"},
                      {"role", "member"},
                      {"workspaces", Doc::array({{{"id", "w-design"}, {"name", "Design"}}})},
                      {"invited_by", {{"sub", "u-me"}, {"name", "Ada Quill"}, {"email", "ada@acme.test"}}}});
}

class OrgsHarness : public testing_support::MainLoopDriver {
 public:
  OrgsHarness()
      : clock([this] { main.poll(); }),
        us(testing::FakeOrchestrator::Options{"us-east-1"}),
        eu(testing::FakeOrchestrator::Options{"eu-central-1"}),
        usOrgs(us),
        euOrgs(eu),
        http_(main.executor()) {
    static testing_support::ConfigHome home;
    us.start();
    eu.start();
    session = std::make_shared<TestSession>();
  }

  OrgsViewModel::Services services() {
    OrgsViewModel::Services s;
    s.defaults = defaults;
    s.clock = clock;
    s.session = urlSession(http_);
    std::string usUrl = us.baseUrl(), euUrl = eu.baseUrl();
    s.baseUrl = [usUrl, euUrl](std::optional<std::string_view> region) {
      return region && *region == "eu-central-1" ? euUrl : usUrl;
    };
    return s;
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
  platform::defaults::DefaultsStore defaults;
  testing::FakeOrchestrator us, eu;
  testing::FakeOrgs usOrgs, euOrgs;
  std::shared_ptr<TestSession> session;

 private:
  platform::net::HttpClient http_;
};

// A harness with a model made on it, signed in and loaded when asked.
class OrgsModelTest : public ::testing::Test {
 protected:
  OrgsHarness h;
  std::unique_ptr<OrgsViewModel> model = std::make_unique<OrgsViewModel>(h.services());

  void signIn() { h.run(model->load(h.session)); }
};

}  // namespace quarro::app::orgs_testing
