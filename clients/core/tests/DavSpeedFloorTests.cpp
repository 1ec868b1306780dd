// The speed floor over explicit moments: a trickle is caught at the end of its first whole window, a body
// at or above the floor never is, and a pause starts the count over.
#include <gtest/gtest.h>

#include "quarro/client/files/DavSpeedFloor.hpp"

namespace quarro::client::files {
namespace {

TEST(DavSpeedFloor, CatchesATrickleAtTheEndOfAWholeWindow) {
  DavSpeedFloor floor(1024, 30);
  std::uint64_t bytes = 0;
  std::int64_t firstShortfall = -1;
  // One byte every two seconds, looked at every second.
  for (std::int64_t ms = 0; ms <= 120'000 && firstShortfall < 0; ms += 1000) {
    if (ms % 2000 == 0) ++bytes;
    if (floor.fellShort(ms, bytes)) firstShortfall = ms;
  }
  EXPECT_EQ(firstShortfall, 30'000);
}

TEST(DavSpeedFloor, NeverCatchesABodyAtOrAboveTheFloor) {
  struct Case {
    const char* what;
    std::uint64_t bytesPerTick;
  } cases[] = {{"exactly the floor", 1024}, {"well above", 1 << 20}};
  for (const auto& c : cases) {
    DavSpeedFloor floor(1024, 30);
    std::uint64_t bytes = 0;
    for (std::int64_t ms = 0; ms <= 600'000; ms += 1000) {
      EXPECT_FALSE(floor.fellShort(ms, bytes)) << c.what << " at " << ms;
      bytes += c.bytesPerTick;
    }
  }
}

TEST(DavSpeedFloor, ABurstThenSilenceIsJudgedPerWindow) {
  DavSpeedFloor floor(1000, 10);
  EXPECT_FALSE(floor.fellShort(0, 0));
  EXPECT_FALSE(floor.fellShort(1000, 50'000));    // a burst early in the first window
  EXPECT_FALSE(floor.fellShort(10'000, 50'000));  // the first window's average is 5000 bytes a second
  EXPECT_FALSE(floor.fellShort(15'000, 50'000));
  EXPECT_TRUE(floor.fellShort(20'000, 50'000)) << "nothing in the whole second window";
}

TEST(DavSpeedFloor, APauseStartsANewWindow) {
  DavSpeedFloor floor(1000, 10);
  EXPECT_FALSE(floor.fellShort(0, 0));
  floor.pause();  // e.g. the exchange ended and a new one waits for its head
  EXPECT_FALSE(floor.fellShort(60'000, 0)) << "the time without a body does not count";
  EXPECT_FALSE(floor.fellShort(65'000, 0));
  EXPECT_TRUE(floor.fellShort(70'000, 0));
}

}  // namespace
}  // namespace quarro::client::files
