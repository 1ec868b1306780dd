// The identity headers of orchestrator requests and how the analytics switch changes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "orchestrator/AnalyticsIdentity.hpp"

namespace quarro::app {
namespace {

// Collects the values of a header whatever its letter case. Returning all of them lets the tests
// tell a replaced header from one that was added a second time.
std::vector<std::string> valuesOf(const platform::net::HttpRequest& r, std::string_view name) {
  std::vector<std::string> out;
  for (const auto& [k, v] : r.headers) {
    if (std::ranges::equal(k, name, [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
      out.push_back(v);
  }
  return out;
}

TEST(AnalyticsIdentity, HeadersFollowTheSwitch) {
  platform::defaults::DefaultsStore store;  // in memory
  platform::net::HttpRequest first;
  // The lower-case name checks that apply() replaces a header already there: a second one beside
  // it would give two values below.
  first.headers = {{"x-quarro-platform", "old"}};
  AnalyticsIdentity::apply(first, store);
  EXPECT_EQ(valuesOf(first, "X-Quarro-Platform"), std::vector<std::string>{"macos"});
  EXPECT_EQ(valuesOf(first, "X-Quarro-Version"), std::vector<std::string>{"0.1.0"});
  auto session = valuesOf(first, "X-Quarro-Session");
  ASSERT_EQ(session.size(), 1u);
  EXPECT_TRUE(std::ranges::all_of(session[0], [](char c) { return c >= '0' && c <= '9'; }));
  auto install = valuesOf(first, "X-Quarro-Install");
  ASSERT_EQ(install.size(), 1u);
  // A UUID in text form has 32 hex digits and 4 hyphens.
  EXPECT_EQ(install[0].size(), 36u);
  EXPECT_TRUE(std::ranges::none_of(install[0], [](char c) { return c >= 'A' && c <= 'Z'; }));
  // apply() has also written the new id to the store, which is what lets the next request find it.
  EXPECT_EQ(store.string("quarro.analytics.install-id"), install[0]);
  EXPECT_TRUE(valuesOf(first, "X-Quarro-Telemetry").empty());

  // A fresh request with the same store: only the stored id and the state of the process can carry
  // over.
  platform::net::HttpRequest second;
  AnalyticsIdentity::apply(second, store);
  EXPECT_EQ(valuesOf(second, "X-Quarro-Install"), install) << "the install id is kept";
  EXPECT_EQ(valuesOf(second, "X-Quarro-Session"), session) << "one session id per run";

  ASSERT_TRUE(store.setBool("quarro.analytics.enabled", false));
  platform::net::HttpRequest off;
  AnalyticsIdentity::apply(off, store);
  EXPECT_TRUE(valuesOf(off, "X-Quarro-Install").empty());
  EXPECT_EQ(valuesOf(off, "X-Quarro-Telemetry"), std::vector<std::string>{"off"});
}

// Runs installId() against an empty store, a valid id and three unusable ones. Whatever was
// stored, the id returned must be valid and must be the one in the store afterwards.
TEST(AnalyticsIdentity, InstallIdIsKeptOnlyWhenALowerCaseUuid) {
  const std::string lower = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
  struct Case {
    std::optional<std::string> stored;
    bool kept;
  } cases[] = {
      {std::nullopt, false}, {lower, true}, {"3F2504E0-4F89-41D3-9A0C-0305E82C3301", false},
      {"not-a-uuid", false}, {"", false},
  };
  // Each case gets its own store, so an id made for one cannot be found by the next.
  for (const auto& c : cases) {
    platform::defaults::DefaultsStore store;
    if (c.stored) {
      ASSERT_TRUE(store.setString("quarro.analytics.install-id", *c.stored));
    }
    auto id = AnalyticsIdentity::installId(store);
    EXPECT_TRUE(AnalyticsIdentity::isInstallId(id)) << id;
    EXPECT_EQ(store.string("quarro.analytics.install-id"), id);
    if (c.kept) {
      EXPECT_EQ(id, *c.stored);
    } else if (c.stored) {
      EXPECT_NE(id, *c.stored) << "an upper-case id is replaced, not lower-cased";
      // Lower-casing the upper-case entry would give exactly `lower`, so this tells a new id from
      // a converted one.
      EXPECT_NE(id, lower);
    }
  }
}

// The switch is on when nothing is stored and goes off only for a stored boolean false. The store
// is left switched off for the request at the end of the test.
TEST(AnalyticsIdentity, SwitchReadsOnlyABool) {
  platform::defaults::DefaultsStore store;
  EXPECT_TRUE(AnalyticsIdentity::isEnabled(store));
  ASSERT_TRUE(store.setString("quarro.analytics.enabled", "false"));
  EXPECT_TRUE(AnalyticsIdentity::isEnabled(store)) << "a string counts as on";
  ASSERT_TRUE(store.setBool("quarro.analytics.enabled", false));
  EXPECT_FALSE(AnalyticsIdentity::isEnabled(store));

  // With analytics off no installation id is made.
  bool asked = false;
  // The id is passed as a function, so the test can see whether it was asked for at all.
  auto off = AnalyticsIdentity::headers(false, [&] {
    asked = true;
    return std::string("x");
  });
  EXPECT_FALSE(asked);
  // The session value differs from run to run and is taken from the result itself; the comparison
  // thus checks the names, their order and the other values, and that no install header is
  // present.
  EXPECT_EQ(off, (platform::net::HeaderList{{"X-Quarro-Platform", "macos"},
                                            {"X-Quarro-Version", "0.1.0"},
                                            {"X-Quarro-Session", off[2].second},
                                            {"X-Quarro-Telemetry", "off"}}));
  // The same rule through apply(): with the switch off, a request must not leave an id in the
  // store.
  platform::net::HttpRequest request;
  AnalyticsIdentity::apply(request, store);
  EXPECT_FALSE(store.has("quarro.analytics.install-id"));
}

TEST(AnalyticsIdentity, ToolEnvironmentFollowsTheSwitch) {
  ::setenv("QUARRO_TELEMETRY", "1", 1);
  // Both environments are taken while the variable is set; the checks further down read these
  // copies, so unsetting it first does not affect them.
  auto on = AnalyticsIdentity::cliEnvironment(true);
  auto off = AnalyticsIdentity::cliEnvironment(false);
  ::unsetenv("QUARRO_TELEMETRY");
  EXPECT_EQ(on["QUARRO_TELEMETRY"], "1") << "an inherited value passes through while on";
  // Switched off, the tool gets an explicit "0" that overrides the inherited "1".
  EXPECT_EQ(off["QUARRO_TELEMETRY"], "0");
  // PATH stands for the rest of the environment, which is passed on in both states.
  EXPECT_EQ(on["PATH"], std::getenv("PATH"));
  EXPECT_EQ(off["PATH"], std::getenv("PATH"));
}

}  // namespace
}  // namespace quarro::app
