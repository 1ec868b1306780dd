// The bounded hand-off of decode units to a decoder that does not run until the test lets it: what waits
// never passes the bound, decoding resumes only at a key frame, a key frame is asked for when none waits,
// and a decoder that catches up within the bound loses nothing.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "VideoUnitQueue.hpp"

namespace quarro::bridge {
namespace {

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

struct Case {
  const char* name;
  std::string frames;  // one letter per unit, numbered from 0: K key frame, D delta frame
  std::vector<std::string> seen;
  int requests;
};

TEST(VideoUnitQueue, HeldDecoderSeesAtMostTheBoundAndResumesAtAKeyFrame) {
  constexpr std::size_t kBound = 4;
  const Case cases[] = {
      {"within the bound nothing is lost", "KDDD", {"unit 0", "unit 1", "unit 2", "unit 3"}, 0},
      {"no key frame waiting: all go, deltas up to the next key frame too, one request",
       "KDDDDDDKD",
       {"dropped 7", "unit 7", "unit 8"},
       1},
      {"the newest waiting key frame and what follows it are kept",
       "DDKDD",
       {"dropped 2", "unit 2", "unit 3", "unit 4"},
       0},
      {"a key frame that overflows the queue is kept alone", "DDDDK", {"dropped 4", "unit 4"}, 0},
      {"a key frame that never comes is asked for again after each bound of drops",
       "DDDDDDDDDDDDD",
       {"dropped 13"},
       3},
      {"the oldest waiting key frame is as late as the rest", "KDDDDK", {"dropped 5", "unit 5"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeldDecoder decoder;
    VideoUnitQueue queue(decoder.sink(), kBound);
    unsigned number = 0;
    for (char f : c.frames) {
      queue.push({{0, 0, 1, 0x40}, f == 'K' ? 1 : 0, number++, 0, 1});
      EXPECT_LE(queue.waiting(), kBound) << "after unit " << number - 1;
    }
    EXPECT_EQ(decoder.requests, c.requests);
    EXPECT_EQ(queue.keyFrameRequests(), static_cast<std::uint64_t>(c.requests));
    decoder.release();
    EXPECT_EQ(decoder.events, c.seen);
    EXPECT_EQ(queue.waiting(), 0u);
  }
}

TEST(VideoUnitQueue, DecoderThatCatchesUpLosesNothingAcrossManyBursts) {
  HeldDecoder decoder;
  VideoUnitQueue queue(decoder.sink(), VideoUnitQueue::boundForRate(60));
  ASSERT_EQ(VideoUnitQueue::boundForRate(60), 30u);
  std::vector<std::string> want;
  unsigned number = 0;
  for (int burst = 0; burst < 20; ++burst) {
    for (int i = 0; i < 30; ++i) {
      want.push_back("unit " + std::to_string(number));
      queue.push({{0, 0, 1, 0x40}, number == 0 ? 1 : 0, number, 0, 1});
      ++number;
    }
    decoder.release();
  }
  EXPECT_EQ(decoder.events, want);
  EXPECT_EQ(queue.droppedTotal(), 0u);
  EXPECT_EQ(decoder.requests, 0);
  EXPECT_FALSE(queue.awaitingKeyFrame());
}

TEST(VideoUnitQueue, UnitsArrivingWhileOneIsDecodedCountAgainstTheBound) {
  // The decoder is inside unit 0 while the next units arrive (pushed from within its delivery).
  HeldDecoder decoder;
  VideoUnitQueue* queuePtr = nullptr;
  auto sink = decoder.sink();
  sink.deliver = [&](VideoUnitQueue::Unit& u) {
    decoder.events.push_back("unit " + std::to_string(u.frameNumber));
    if (u.frameNumber != 0) return;
    for (unsigned n = 1; n <= 5; ++n) {
      queuePtr->push({{0, 0, 1, 0x40}, 0, n, 0, 1});
      EXPECT_LE(queuePtr->waiting(), 4u);
    }
    queuePtr->push({{0, 0, 1, 0x40}, 1, 6, 0, 1});
  };
  VideoUnitQueue queue(sink, 4);
  queuePtr = &queue;
  queue.push({{0, 0, 1, 0x40}, 1, 0, 0, 1});
  decoder.release();
  EXPECT_EQ(decoder.events, (std::vector<std::string>{"unit 0", "dropped 5", "unit 6"}));
  EXPECT_EQ(decoder.requests, 1);
  EXPECT_EQ(queue.droppedTotal(), 5u);
}

TEST(VideoUnitQueue, ANewSessionDoesNotWaitForTheKeyFrameTheLastOneAskedFor) {
  HeldDecoder decoder;
  VideoUnitQueue queue(decoder.sink(), 1);
  queue.push({{0, 0, 1, 0x40}, 0, 0, 0, 1});
  queue.push({{0, 0, 1, 0x40}, 0, 1, 0, 1});  // past the bound: both go
  ASSERT_TRUE(queue.awaitingKeyFrame());
  queue.startSession(2);
  EXPECT_FALSE(queue.awaitingKeyFrame());
  for (unsigned n = 2; n < 4; ++n) queue.push({{0, 0, 1, 0x40}, 0, n, 0, 1});
  decoder.release();
  EXPECT_EQ(decoder.events, (std::vector<std::string>{"dropped 2", "unit 2", "unit 3"}));
}

TEST(VideoUnitQueue, BoundIsHalfASecondOfPicturesAndNeverTiny) {
  EXPECT_EQ(VideoUnitQueue::boundForRate(120), 60u);
  EXPECT_EQ(VideoUnitQueue::boundForRate(30), 15u);
  EXPECT_EQ(VideoUnitQueue::boundForRate(5), 4u);
  EXPECT_EQ(VideoUnitQueue::boundForRate(0), 4u);
}

}  // namespace
}  // namespace quarro::bridge
