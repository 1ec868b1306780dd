// The timers under the views.
#include <gtest/gtest.h>

#include "quarro/platform/ui/Clock.hpp"

namespace quarro::platform::ui {
namespace {

TEST(VirtualClock, FiresInOrderAndCancelsOnDrop) {
  VirtualClock clock;
  std::vector<int> fired;
  auto a = clock.schedule(std::chrono::seconds(2), [&] { fired.push_back(2); });
  auto b = clock.schedule(std::chrono::seconds(1), [&] { fired.push_back(1); });
  auto c = clock.schedule(std::chrono::seconds(3), [&] { fired.push_back(3); });
  c.reset();
  clock.advance(std::chrono::seconds(5));
  EXPECT_EQ(fired, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace quarro::platform::ui
