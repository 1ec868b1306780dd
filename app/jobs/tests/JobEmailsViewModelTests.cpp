/*
 * Drives the job e-mail setting's model against a fake service, checking both the state it shows
 * and the requests it sends. Each test sets routes on the harness, runs load or choose to its end,
 * and then reads the setting, the checked choice and the error. Replacing a route between calls
 * changes how the service answers the same model. The fixture is built anew for each test, so
 * request counts start from zero.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "jobs/JobEmailsViewModel.hpp"
#include "orchestrator/tests/TwoRegionsHarness.hpp"

namespace quarro::app {
namespace {

using namespace std::chrono_literals;

using Setting = JobEmailSetting;
using State = JobEmailsViewModel::State;

class JobEmailsViewModelTests : public ::testing::Test {
 protected:
  // Declared before the model, whose initializer uses the harness's session and address; the
  // reverse order would read it before it is built.
  testing_support::TwoRegionsHarness h;
  JobEmailsViewModel model{JobEmailsViewModel::Services{{h.httpSession(), h.baseUrl()}}};

  // Counts over the whole test so far, so assertions compare running totals rather than the
  // requests of the last call.
  int puts() {
    int n = 0;
    for (auto& r : h.us.requests())
      if (r.method == "PUT" && r.path == "/v1/account/job-emails") ++n;
    return n;
  }
};

TEST_F(JobEmailsViewModelTests, LoadShowsTheServiceSettingOrTheDefault) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    bool signedIn;
    Setting expected;
    bool failed;
  };
  // An unrecognised value in a good reply falls back to long_, whereas a reply that cannot be read
  // is a failure. Rows that fail leave the expected setting empty because it is not compared.
  const Case cases[] = {
      {"all", 200, R"({"setting":"all"})", true, {Setting::all}, false},
      {"none", 200, R"({"setting":"none"})", true, {Setting::none}, false},
      {"unknown value", 200, R"({"setting":"weekly"})", true, {Setting::long_}, false},
      {"capitals are unknown", 200, R"({"setting":"ALL"})", true, {Setting::long_}, false},
      {"server error", 500, "", true, {}, true},
      {"not JSON", 200, "oops", true, {}, true},
      {"signed out", 200, R"({"setting":"all"})", false, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    h.us.route("GET", "/v1/account/job-emails",
               testing::Reply{c.status, {{"Content-Type", "application/json"}}, c.body});
    // No row expects "failures", so a load that left the old value in place would not pass.
    model.setting = State::loaded(Setting{Setting::failures});
    // The signed-out row keeps its good route, so its failure comes from the missing token.
    h.session->token = c.signedIn ? std::optional<std::string>("tok") : std::nullopt;
    h.run(model.load(h.session));
    // A failed read is told apart from a saved "long": then nothing is checked.
    EXPECT_EQ(*model.setting,
              c.failed ? State::failed(JobEmailsViewModel::loadFailure) : State::loaded(c.expected));
    EXPECT_EQ(model.checked(), c.failed ? std::nullopt : std::optional<Setting>(c.expected));
    EXPECT_FALSE(*model.error);
  }
}

// After a failed read, long_ is not known to be saved, so choosing it must send a request even
// though it is the default.
TEST_F(JobEmailsViewModelTests, AfterAFailedReadTheDefaultCanBeChosenAndSaved) {
  h.us.route("GET", "/v1/account/job-emails", testing::Reply{500, {}, ""});
  h.run(model.load(h.session));
  ASSERT_TRUE(model.setting->isFailed());
  h.us.route("PUT", "/v1/account/job-emails", testing::Reply{500, {}, ""});
  h.run(model.choose(Setting{Setting::long_}, h.session));
  EXPECT_EQ(puts(), 1);
  EXPECT_EQ(*model.error, "Couldn't save that. Try again.");
  EXPECT_TRUE(model.setting->isFailed());  // still not known
  h.us.route("PUT", "/v1/account/job-emails", testing::Reply{204, {}, ""});
  h.run(model.choose(Setting{Setting::long_}, h.session));
  EXPECT_EQ(puts(), 2);
  EXPECT_EQ(*model.error, std::nullopt);
  EXPECT_EQ(*model.setting, State::loaded(Setting{Setting::long_}));
  // Now "long" is known to be saved: choosing it again sends nothing.
  h.run(model.choose(Setting{Setting::long_}, h.session));
  EXPECT_EQ(puts(), 2);
}

TEST_F(JobEmailsViewModelTests, ChoosingShowsAtOnceAndAFailureRevertsAndSaysSo) {
  h.us.route("PUT", "/v1/account/job-emails", testing::Reply{204, {}, ""});
  h.run(model.choose(Setting{Setting::failures}, h.session));
  EXPECT_EQ(model.checked(), Setting{Setting::failures});
  ASSERT_EQ(puts(), 1);
  EXPECT_EQ(nlohmann::json::parse(h.us.requests().back().body), nlohmann::json({{"setting", "failures"}}));

  // The delay keeps the reply outstanding, so the next checks see the new choice before the
  // service has answered.
  h.us.route("PUT", "/v1/account/job-emails", testing::Reply{500, {}, "", 200ms});
  auto task = h.start(model.choose(Setting{Setting::none}, h.session));
  EXPECT_EQ(model.checked(), Setting{Setting::none});
  EXPECT_FALSE(*model.error);
  ASSERT_TRUE(h.drive([&] { return task.isFinished(); }));
  // The choice returns to the last saved value, "failures", not to the default.
  EXPECT_EQ(model.checked(), Setting{Setting::failures});
  EXPECT_EQ(*model.error, "Couldn't save that. Try again.");

  // The current choice sends nothing and keeps the sentence.
  h.run(model.choose(Setting{Setting::failures}, h.session));
  // Still two: the saved choice and the failed one.
  EXPECT_EQ(puts(), 2);
  EXPECT_EQ(*model.error, "Couldn't save that. Try again.");

  // An expired session is the same sentence.
  h.session->token = std::nullopt;
  h.run(model.choose(Setting{Setting::all}, h.session));
  EXPECT_EQ(model.checked(), Setting{Setting::failures});
  EXPECT_EQ(*model.error, "Couldn't save that. Try again.");
}

}  // namespace
}  // namespace quarro::app
