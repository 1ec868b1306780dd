// The region table and the fastest-region probe against two fake regions.
#include <gtest/gtest.h>

#include "orchestrator/RegionRegistry.hpp"
#include "orchestrator/tests/OrchestratorTestSupport.hpp"

namespace quarro::app {
namespace {

using namespace testing_support;
using std::chrono::milliseconds;

// Both overrides are cleared first, since a value left in the environment would replace the
// built-in addresses checked here.
TEST(RegionRegistry, BaseUrls) {
  ::unsetenv("QUARRO_API");
  ::unsetenv("QUARRO_API_EU");
  const std::string us = RegionRegistry::baseUrl("us-east-1");
  const std::string eu = RegionRegistry::baseUrl("eu-central-1");
  EXPECT_TRUE(us.starts_with("https://"));
  EXPECT_TRUE(eu.starts_with("https://"));
  EXPECT_NE(us, eu);
  // A missing, empty or unknown region falls back to the us-east-1 address, and names are matched
  // by case.
  for (std::optional<std::string_view> region :
       {std::optional<std::string_view>{}, std::optional<std::string_view>{""},
        std::optional<std::string_view>{"ap-south-1"}, std::optional<std::string_view>{"EU-CENTRAL-1"}})
    EXPECT_EQ(RegionRegistry::baseUrl(region), us);
  ::setenv("QUARRO_API_EU", "http://127.0.0.1:9/", 1);
  // The override works although the address was already asked for above, so it is not fixed at
  // first use. Its trailing slash is dropped.
  EXPECT_EQ(RegionRegistry::baseUrl("eu-central-1"), "http://127.0.0.1:9");
  ::unsetenv("QUARRO_API_EU");
}

// Two fake regions whose health checks answer as each case says.
struct Probe {
  milliseconds delay;
  int status = 200;
  bool drop = false;
};

// Points both regions at local fakes through the environment, runs the probe and returns the
// winner. The overrides are removed afterwards so that later tests do not reach fakes that are
// gone.
std::string fastest(Probe us, Probe eu, double timeout = 2.0) {
  ClientHarness h;  // its fake is the default region
  testing::FakeOrchestrator euFake({"eu-central-1"});
  euFake.start();
  h.fake.setHealth(us.delay, us.status, us.drop);
  euFake.setHealth(eu.delay, eu.status, eu.drop);
  ::setenv("QUARRO_API", h.fake.baseUrl().c_str(), 1);
  ::setenv("QUARRO_API_EU", euFake.baseUrl().c_str(), 1);
  auto best = h.run(RegionRegistry::bestRegion(timeout, h.session()));
  ::unsetenv("QUARRO_API");
  ::unsetenv("QUARRO_API_EU");
  // The probe carries the identity headers and nothing else of ours.
  for (const auto& r : euFake.requests()) {
    EXPECT_EQ(r.target, "/healthz");
    EXPECT_FALSE(r.header("Authorization"));
    EXPECT_EQ(r.header("X-Quarro-Platform"), "macos");
  }
  return best;
}

TEST(RegionRegistry, FastestRegion) {
  EXPECT_EQ(fastest({milliseconds{120}}, {milliseconds{40}}), "eu-central-1");
  EXPECT_EQ(fastest({milliseconds{0}}, {milliseconds{150}}), "us-east-1");
  EXPECT_EQ(fastest({milliseconds{150}}, {milliseconds{0}, 503}), "eu-central-1") << "any HTTP answer counts";
  EXPECT_EQ(fastest({milliseconds{0}, 200, true}, {milliseconds{30}}), "eu-central-1")
      << "a failed probe never wins";
  // When both probes fail there is no winner, and the default region is returned.
  EXPECT_EQ(fastest({milliseconds{0}, 200, true}, {milliseconds{0}, 200, true}), "us-east-1");
}

TEST(RegionRegistry, ProbesAfterTheTimeoutCountAsFailed) {
  // Both answers would take 1500 ms against a limit of 200 ms, so neither counts and the default
  // is returned.
  EXPECT_EQ(fastest({milliseconds{1500}}, {milliseconds{1500}}, 0.2), "us-east-1");
  EXPECT_EQ(fastest({milliseconds{50}}, {milliseconds{1500}}, 0.3), "us-east-1");
  // The mirror of the case above: here the default is the slow one, so the result must come from
  // the probe and not from the fallback.
  EXPECT_EQ(fastest({milliseconds{1500}}, {milliseconds{50}}, 0.3), "eu-central-1");
}

}  // namespace
}  // namespace quarro::app
