// The identity headers of orchestrator requests and how the analytics switch changes them.
#include <gtest/gtest.h>

#include <algorithm>

#include "auth/AnalyticsIdentity.hpp"

namespace quarro::app {
namespace {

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
  first.headers = {{"x-quarro-platform", "old"}};
  AnalyticsIdentity::apply(first, store);
  EXPECT_EQ(valuesOf(first, "X-Quarro-Platform"), std::vector<std::string>{"macos"});
  EXPECT_EQ(valuesOf(first, "X-Quarro-Version"), std::vector<std::string>{"0.1.0"});
  auto session = valuesOf(first, "X-Quarro-Session");
  ASSERT_EQ(session.size(), 1u);
  EXPECT_TRUE(std::ranges::all_of(session[0], [](char c) { return c >= '0' && c <= '9'; }));
  auto install = valuesOf(first, "X-Quarro-Install");
  ASSERT_EQ(install.size(), 1u);
  EXPECT_EQ(install[0].size(), 36u);
  EXPECT_TRUE(std::ranges::none_of(install[0], [](char c) { return c >= 'A' && c <= 'Z'; }));
  EXPECT_EQ(store.string("quarro.analytics.install-id"), install[0]);
  EXPECT_TRUE(valuesOf(first, "X-Quarro-Telemetry").empty());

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

}  // namespace
}  // namespace quarro::app
