// The bounded hand-off of decode units to a decoder that does not run until the test lets it, in virtual
// time: nothing waits longer than the bound, decoding resumes only at a key frame still within it, a key
// frame is asked for when none waits (and again while none comes), and a decoder that keeps up loses nothing,
// however the units bunch up.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "quarro/platform/dispatch/VirtualClock.hpp"

#include "VideoUnitQueue.hpp"

namespace quarro::bridge {
namespace {

using namespace std::chrono_literals;

// The decoder's queue, run only when the test says so.
struct HeldDecoder {
  std::deque<std::function<void()>> posted;
  std::vector<std::string> events;  // "unit N" and "dropped N", in the order the decoder saw them
  int requests = 0;

  VideoUnitQueue::Sink sink() {
    return {
        .post = [this](std::function<void()> work) { posted.push_back(std::move(work)); },
        .deliver =
            [this](VideoUnitQueue::Unit& u) { events.push_back("unit " + std::to_string(u.frameNumber)); },
        .dropped = [this](int n) { events.push_back("dropped " + std::to_string(n)); },
        .requestKeyFrame = [this] { ++requests; }};
  }
  void release() {
    while (!posted.empty()) {
      auto work = std::move(posted.front());
      posted.pop_front();
      work();
    }
  }
};

VideoUnitQueue::Unit unit(unsigned number, bool key = false) {
  return {{0, 0, 1, 0x40}, key ? 1 : 0, number, 0, 1};
}

struct Case {
  const char* name;
  std::string frames;  // one letter per unit, numbered from 0, one every 10 ms: K key frame, D delta frame
  std::vector<std::string> seen;
  int requests;
};

TEST(VideoUnitQueue, NothingWaitsPastTheBoundAndDecodingResumesAtAKeyFrame) {
  constexpr auto kBound = 25ms;
  const Case cases[] = {
      {"within the bound nothing is lost", "KDD", {"unit 0", "unit 1", "unit 2"}, 0},
      {"no key frame within the bound: all go, deltas up to the next key frame too, one request",
       "KDDDDDDKD",
       {"dropped 7", "unit 7", "unit 8"},
       1},
      {"the newest key frame within the bound and what follows it are kept",
       "DDKDD",
       {"dropped 2", "unit 2", "unit 3", "unit 4"},
       0},
      {"a key frame arriving over late units is kept alone", "DDDK", {"dropped 3", "unit 3"}, 0},
      {"a key frame that never comes is asked for again every four bounds",
       "DDDDDDDDDDDDDDDDDDDDDDDD",
       {"dropped 24"},
       3},
      {"a waiting key frame past the bound is as late as the rest", "KDDDK", {"dropped 4", "unit 4"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::dispatch::VirtualClock clock;
    HeldDecoder decoder;
    VideoUnitQueue queue(decoder.sink(), clock, kBound);
    unsigned number = 0;
    for (char f : c.frames) {
      if (number > 0) clock.advance(10ms);
      queue.push(unit(number++, f == 'K'));
      EXPECT_LE(queue.waiting(), 3u) << "after unit " << number - 1;
    }
    EXPECT_EQ(decoder.requests, c.requests);
    EXPECT_EQ(queue.keyFrameRequests(), static_cast<std::uint64_t>(c.requests));
    decoder.release();
    EXPECT_EQ(decoder.events, c.seen);
    EXPECT_EQ(queue.waiting(), 0u);
  }
}

TEST(VideoUnitQueue, ADecoderThatKeepsUpLosesNothingHoweverTheUnitsBunchUp) {
  platform::dispatch::VirtualClock clock;
  HeldDecoder decoder;
  VideoUnitQueue queue(decoder.sink(), clock, VideoUnitQueue::boundForRate(60));
  std::vector<std::string> want;
  unsigned number = 0;
  // Bursts of ten units arriving together after a stall of the network, each taken up within the bound: the
  // bound is in time, not in units.
  for (int burst = 0; burst < 30; ++burst) {
    for (int i = 0; i < 10; ++i) {
      want.push_back("unit " + std::to_string(number));
      queue.push(unit(number, number == 0));
      ++number;
    }
    clock.advance(30ms);
    decoder.release();
  }
  EXPECT_EQ(decoder.events, want);
  EXPECT_EQ(queue.droppedTotal(), 0u);
  EXPECT_EQ(decoder.requests, 0);
  EXPECT_FALSE(queue.awaitingKeyFrame());
}

TEST(VideoUnitQueue, UnitsThatWaitedWhileOneWasDecodedTooLongAreGivenUp) {
  // The decoder is inside unit 0 for 60 ms while two units arrive; none arrives after them.
  platform::dispatch::VirtualClock clock;
  HeldDecoder decoder;
  VideoUnitQueue* queuePtr = nullptr;
  auto sink = decoder.sink();
  sink.deliver = [&](VideoUnitQueue::Unit& u) {
    decoder.events.push_back("unit " + std::to_string(u.frameNumber));
    if (u.frameNumber != 0) return;
    clock.advance(10ms);
    queuePtr->push(unit(1));
    clock.advance(10ms);
    queuePtr->push(unit(2));
    clock.advance(40ms);
  };
  VideoUnitQueue queue(sink, clock, 25ms);
  queuePtr = &queue;
  queue.push(unit(0, true));
  decoder.release();
  EXPECT_EQ(decoder.events, (std::vector<std::string>{"unit 0", "dropped 2"}));
  EXPECT_EQ(decoder.requests, 1);
  EXPECT_TRUE(queue.awaitingKeyFrame());
  clock.advance(10ms);
  queue.push(unit(3));
  queue.push(unit(4, true));
  decoder.release();
  EXPECT_EQ(decoder.events, (std::vector<std::string>{"unit 0", "dropped 2", "dropped 1", "unit 4"}));
  EXPECT_EQ(queue.droppedTotal(), 3u);
}

TEST(VideoUnitQueue, ANewSessionDoesNotWaitForTheKeyFrameTheLastOneAskedFor) {
  platform::dispatch::VirtualClock clock;
  HeldDecoder decoder;
  VideoUnitQueue queue(decoder.sink(), clock, 5ms);
  queue.push(unit(0));
  clock.advance(10ms);
  queue.push(unit(1));  // the first waited past the bound: both go
  ASSERT_TRUE(queue.awaitingKeyFrame());
  queue.startSession(50ms);
  EXPECT_FALSE(queue.awaitingKeyFrame());
  for (unsigned n = 2; n < 4; ++n) {
    clock.advance(10ms);
    queue.push(unit(n));
  }
  decoder.release();
  EXPECT_EQ(decoder.events, (std::vector<std::string>{"dropped 2", "unit 2", "unit 3"}));
}

TEST(VideoUnitQueue, BoundIsTwoFrameIntervals) {
  EXPECT_EQ(VideoUnitQueue::boundForRate(60), 33333us);
  EXPECT_EQ(VideoUnitQueue::boundForRate(120), 16666us);
  EXPECT_EQ(VideoUnitQueue::boundForRate(30), 66666us);
  EXPECT_EQ(VideoUnitQueue::boundForRate(0), 33333us);
  EXPECT_EQ(VideoUnitQueue::boundForRate(-1), 33333us);
}

}  // namespace
}  // namespace quarro::bridge
