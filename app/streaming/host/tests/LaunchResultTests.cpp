// Session addresses of launch replies: schemes, ports, hosts and what gives nothing.
#include <gtest/gtest.h>

#include "streaming/host/LaunchResult.hpp"

namespace quarro::app {
namespace {

// Runs session URLs through LaunchResult::fromSessionUrl and compares the whole result, including
// the URL text it keeps.
TEST(LaunchResult, ReadsTheSessionAddress) {
  struct Case {
    const char* url;
    std::optional<LaunchResult> expected;
  };
  // A missing, empty or unreadable port gives 48010; "48a1" is not cut to 48. Surrounding white
  // space is also dropped from the kept URL. Square brackets separate an IPv6 address from its
  // port and stay in the host.
  const std::vector<Case> cases = {
      {"rtsp://10.1.2.3:48010/path", LaunchResult{"rtsp://10.1.2.3:48010/path", "10.1.2.3", 48010, false}},
      {" rtsp://10.1.2.3:48123 \n", LaunchResult{"rtsp://10.1.2.3:48123", "10.1.2.3", 48123, false}},
      {"rtspenc://host.example", LaunchResult{"rtspenc://host.example", "host.example", 48010, true}},
      {"rtsp://h:/x", LaunchResult{"rtsp://h:/x", "h", 48010, false}},
      {"rtsp://h:48a1", LaunchResult{"rtsp://h:48a1", "h", 48010, false}},
      {"rtsp://[fe80::1]:48011/", LaunchResult{"rtsp://[fe80::1]:48011/", "[fe80::1]", 48011, false}},
      {"rtsp://:48010", std::nullopt},
      {"rtsp:///path", std::nullopt},
      {"http://h:1", std::nullopt},
      {"  ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(LaunchResult::fromSessionUrl(c.url), c.expected) << c.url;
  // The encryption flag counts in the comparison; otherwise the table could not notice a wrong
  // one.
  EXPECT_NE((LaunchResult{"u", "h", 1, true}), (LaunchResult{"u", "h", 1, false}));
}

}  // namespace
}  // namespace quarro::app
