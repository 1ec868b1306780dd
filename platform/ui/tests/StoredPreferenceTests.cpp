// Preferences views observe: a change made in one window, by code or on another thread redraws every view
// that reads it, and only those.
#include <gtest/gtest.h>

#include <thread>

#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"
#include "quarro/platform/ui/StoredPreference.hpp"

namespace quarro::platform::ui {
namespace {

TEST(StoredPreference, ChangesElsewhereRedrawTheViewsThatReadIt) {
  dispatch::MainExecutor main;
  dispatch::VirtualClock clock([&] { main.poll(); });
  defaults::DefaultsStore store;
  StoredPreference<bool> analytics(store, "quarro.analytics.enabled", true, main.executor());
  StoredPreference<std::string> theme(store, "quarro.theme", "system", main.executor());
  // The settings window edits both; the other window shows the theme only.
  HeadlessHost settings(main, clock,
                        [&] {
                          return VStack(Toggle("Share usage data", analytics.binding()),
                                        Picker("Appearance", theme.binding(),
                                               {{"System", "system"}, {"Light", "light"}, {"Dark", "dark"}}));
                        },
                        {400, 200});
  HeadlessHost other(main, clock, [&] { return Text("theme " + theme.get()); }, {400, 100});
  EXPECT_TRUE(other->find(Query::text("theme system")));
  auto builds = other->rebuildCount();

  ASSERT_TRUE(settings->click(Query::role("toggle")));
  settings.settle();
  EXPECT_EQ(store.boolValue("quarro.analytics.enabled"), false);
  other.settle();
  EXPECT_EQ(other->rebuildCount(), builds);  // the switch is not read there

  ASSERT_TRUE(settings->click(Query::role("picker")));
  ASSERT_TRUE(settings->click(Query::text("Dark")));
  other.settle();
  EXPECT_TRUE(other->find(Query::text("theme dark")));

  // Written by a model on another thread: the views hear of it on the main executor.
  std::thread([&] { ASSERT_TRUE(store.setString("quarro.theme", "light")); }).join();
  other.settle();
  EXPECT_TRUE(other->find(Query::text("theme light")));
  // A value of another type reads as the fallback.
  ASSERT_TRUE(store.setInteger("quarro.theme", 3));
  other.settle();
  EXPECT_TRUE(other->find(Query::text("theme system")));
}

TEST(StoredPreference, ChangesAfterThePreferenceWentReachNobody) {
  dispatch::MainExecutor main;
  defaults::DefaultsStore store;
  int changes = 0;
  {
    StoredPreference<std::int64_t> seen(store, "quarro.spendCapSeen", 0, main.executor());
    auto token = seen.subscribe([&] { ++changes; });
    ASSERT_TRUE(seen.set(5));
    EXPECT_EQ(seen.get(), 5);
    main.poll();
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(store.setInteger("quarro.spendCapSeen", 6));
  }
  main.poll();
  EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace quarro::platform::ui
