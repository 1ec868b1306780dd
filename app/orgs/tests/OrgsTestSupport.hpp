// Runs the organizations model against two fake orchestrator regions over real sockets, on a main executor
// and a virtual clock of the test's own, with a demo organization seeded in the fakes.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Task.hpp"
#include "quarro/platform/dispatch/VirtualClock.hpp"
#include "quarro/platform/net/Http.hpp"
#include "quarro/testing/FakeOrchestrator.hpp"
#include "quarro/testing/FakeOrgs.hpp"

#include "orchestrator/tests/TwoRegionsHarness.hpp"
#include "orgs/OrgsViewModel.hpp"

namespace quarro::app::orgs_testing {

using Doc = nlohmann::json;
using platform::dispatch::Async;

using TestSession = testing_support::TokenSession;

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

class OrgsHarness : public testing_support::TwoRegionsHarness {
 public:
  OrgsHarness() : usOrgs(us), euOrgs(eu) {}

  OrgsViewModel::Services services() {
    OrgsViewModel::Services s;
    s.defaults = defaults;
    s.clock = clock;
    s.clients.session = httpSession();
    s.clients.baseUrl = baseUrl();
    return s;
  }

  platform::defaults::DefaultsStore defaults;
  testing::FakeOrgs usOrgs, euOrgs;
};

// A harness with a model made on it, signed in and loaded when asked.
class OrgsModelTest : public ::testing::Test {
 protected:
  OrgsHarness h;
  std::unique_ptr<OrgsViewModel> model = std::make_unique<OrgsViewModel>(h.services());

  void signIn() { h.run(model->load(h.session)); }
};

}  // namespace quarro::app::orgs_testing
