// The notification centre: delivery on the main executor, name matching, payloads and removal.
#include "quarro/platform/foundation/NotificationCenter.hpp"

#include <any>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quarro/platform/dispatch/MainExecutor.hpp"

namespace quarro::platform::foundation {
namespace {

using dispatch::MainExecutor;

// Runs the main executor until `done` holds or a generous limit passes.
bool driveUntil(MainExecutor& main, const std::function<bool()>& done) {
  // A steady clock keeps the limit right even if the wall clock is changed during the test.
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds{10};
  while (!done() && std::chrono::steady_clock::now() < giveUp) {
    // The executor runs in slices of 5 ms so that the condition is looked at again between them.
    main.runUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds{5});
  }
  // Asked once more, because the loop also ends on the time limit; the result tells success from
  // giving up.
  return done();
}

TEST(NotificationCenter, PostFromAnotherThreadIsDeliveredOnTheMainExecutor) {
  MainExecutor main;
  main.poll();  // this thread is the main thread
  NotificationCenter center(main);
  // A default thread id equals that of no running thread, and a payload of 0 means nothing has
  // arrived yet.
  std::thread::id deliveredOn;
  int payload = 0;
  center.addObserver("quarro.noOrganization", [&](const Notification& n) {
    deliveredOn = std::this_thread::get_id();
    payload = std::any_cast<int>(n.payload);
  });

  std::thread poster([&] { center.post("quarro.noOrganization", 7); });
  // Once joined, the post has certainly returned. The payload still being 0 then shows that the
  // delivery was queued rather than run on the posting thread.
  poster.join();
  EXPECT_EQ(payload, 0) << "delivered before the main executor ran";
  // The observer runs inside this call, on this thread, so the variables it writes need no lock.
  ASSERT_TRUE(driveUntil(main, [&] { return payload != 0; }));
  EXPECT_EQ(deliveredOn, std::this_thread::get_id());
  EXPECT_EQ(payload, 7);
}

TEST(NotificationCenter, PostOnTheMainThreadDeliversAtOnceToMatchingObserversInOrder) {
  MainExecutor main;
  main.poll();
  NotificationCenter center(main);
  std::vector<std::string> heard;
  center.addObserver("quarroCheckoutReturned", [&](const Notification& n) {
    heard.push_back("first:" + n.name);
    EXPECT_FALSE(n.payload.has_value());
  });
  center.addObserver("other", [&](const Notification& n) { heard.push_back("other:" + n.name); });
  center.addObserver("", [&](const Notification& n) { heard.push_back("any:" + n.name); });
  center.addObserver("quarroCheckoutReturned",
                     [&](const Notification& n) { heard.push_back("second:" + n.name); });

  // On the main thread the observers run inside post itself, so the result can be checked without
  // driving the executor. They are called in the order they were added, skipping the one whose
  // name does not match.
  center.post("quarroCheckoutReturned");
  EXPECT_EQ(heard, (std::vector<std::string>{"first:quarroCheckoutReturned", "any:quarroCheckoutReturned",
                                             "second:quarroCheckoutReturned"}));
}

TEST(NotificationCenter, RemovedObserverHearsNothingEvenWhenADeliveryWasAlreadyQueued) {
  MainExecutor main;
  main.poll();
  NotificationCenter center(main);
  int kept = 0, removed = 0;
  auto token = center.addObserver("n", [&](const Notification&) { ++removed; });
  center.addObserver("n", [&](const Notification&) { ++kept; });
  EXPECT_TRUE(token);

  // The post is queued while both observers are registered, and the removal follows before the
  // executor runs. Whether an observer is still registered must therefore be decided at delivery
  // time, not when the post is made.
  std::thread poster([&] { center.post("n"); });
  poster.join();
  center.removeObserver(token);
  center.removeObserver(token);  // twice is harmless
  // Waiting for the remaining observer proves that the queued delivery really ran. Otherwise a
  // zero in removed could just mean that nothing had been delivered yet.
  ASSERT_TRUE(driveUntil(main, [&] { return kept == 1; }));
  center.post("n");
  EXPECT_EQ(kept, 2);
  EXPECT_EQ(removed, 0);
}

TEST(NotificationCenter, ObserverMayRemoveItselfAndAThrowingObserverDoesNotStopTheOthers) {
  MainExecutor main;
  main.poll();
  NotificationCenter center(main);
  int once = 0, after = 0;
  // Declared before the observer is added because the callback refers to it, and filled in before
  // the first post, so the callback sees a valid token.
  ObserverToken self;
  self = center.addObserver("n", [&](const Notification&) {
    ++once;
    // Removes an observer while the centre is in the middle of delivering to it. The observers
    // behind it must still get this same post, so the walk over them has to survive the change.
    center.removeObserver(self);
  });
  // Placed between the other two so that its exception has an observer left to block. The
  // exception must not leave post either, or this test would end there.
  center.addObserver("n", [](const Notification&) { throw std::runtime_error("observer failed"); });
  center.addObserver("n", [&](const Notification&) { ++after; });
  center.post("n");
  center.post("n");
  // Two posts, but the first observer was gone after one, while the last heard both.
  EXPECT_EQ(once, 1);
  EXPECT_EQ(after, 2);
}

TEST(NotificationCenter, PostsFromOneThreadArriveInOrder) {
  MainExecutor main;
  main.poll();
  NotificationCenter center(main);
  std::vector<int> seen;
  // any_cast needs the exact type and throws std::bad_any_cast otherwise, so post must keep the
  // int as an int.
  center.addObserver("tick", [&](const Notification& n) { seen.push_back(std::any_cast<int>(n.payload)); });
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i) center.post("tick", i);
  });
  poster.join();
  // Asserted, because the loop below indexes 100 entries and would read past the end if fewer had
  // arrived.
  ASSERT_TRUE(driveUntil(main, [&] { return seen.size() == 100; }));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
}

TEST(NotificationCenter, DefaultCenterIsOneSharedInstance) {
  // Compares addresses, so two calls that gave equal but separate objects would fail.
  EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}

}  // namespace
}  // namespace quarro::platform::foundation
