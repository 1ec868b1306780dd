// A lazy list: only the rows in view (and a few beyond) exist as elements; scrolling builds the next ones,
// rows of a kind share the height measured for it, and a short list keeps its own height.
#include <gtest/gtest.h>

#include <string>

#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"
#include "quarro/platform/ui/LazyList.hpp"

namespace quarro::platform::ui {
namespace {

// `count` rows of 20 points, each a button named "Row i"; `built` counts the rows made.
View rows(std::size_t count, int& built, std::string& pressed) {
  return LazyList(std::vector<int>(count, 0), [&built, &pressed](std::size_t i) {
    ++built;
    auto name = "Row " + std::to_string(i);
    return Button([&pressed, name] { pressed = name; }, Text(name).frame(std::nullopt, 20))
        .accessibilityIdentifier(name);
  });
}

std::size_t shownRows(HeadlessHost& h) {
  std::size_t n = 0;
  for (auto& node : h->allNodes())
    if (node.role == "text" && node.text.starts_with("Row ")) ++n;
  return n;
}

TEST(LazyList, BuildsOnlyTheRowsInViewAndTheNextOnesAsItScrolls) {
  int built = 0;
  std::string pressed;
  HeadlessHost h([&] { return rows(100'000, built, pressed); }, {200, 100});
  h.settle();
  // 5 rows in view, a margin of a few either side (none above the first).
  EXPECT_LE(shownRows(h), 12u);
  EXPECT_TRUE(h->find(Query::text("Row 0")));
  EXPECT_FALSE(h->find(Query::text("Row 40")));
  EXPECT_LE(built, 20);

  h->scroll(Query::text("Row 2"), -800);  // 800 points down: row 40 at the top
  auto row40 = h->find(Query::identifier("Row 40"));
  ASSERT_TRUE(row40);
  EXPECT_NEAR(row40->frame.y, 0, 0.5);
  EXPECT_FALSE(h->find(Query::text("Row 0")));
  EXPECT_LE(shownRows(h), 16u);
  EXPECT_LE(built, 40);

  EXPECT_TRUE(h->click(Query::text("Row 42")));
  EXPECT_EQ(pressed, "Row 42");
  // A press lands on the row drawn under the pointer, not one of the rows scrolled out of view.
  h->handle(MouseDown{{10, 90}});
  h->handle(MouseUp{{10, 90}});
  EXPECT_EQ(pressed, "Row 44");
  // Assistive tools see the rows that exist, not the hundred thousand.
  auto elements = h->accessibilityElements();
  EXPECT_LE(elements.size(), 2 * shownRows(h) + 1);
  for (auto& a : elements) EXPECT_NE(a.accessibilityLabel.value_or(a.text), "Row 0");
}

TEST(LazyList, SizesToItsRowsUpToTheOffer) {
  struct Case {
    std::size_t count;
    double offer;
    double height;  // of the list
    bool scrolls;
  };
  // Kinds alternate: 20-point rows and 30-point rows, 2 points apart.
  for (auto c : {Case{0, 200, 0, false}, Case{1, 200, 20, false},
                 Case{4, 200, 20 + 30 + 20 + 30 + 3 * 2, false}, Case{7, 100, 100, true}}) {
    std::vector<int> kinds;
    for (std::size_t i = 0; i < c.count; ++i) kinds.push_back(int(i % 2));
    HeadlessHost h(
        [&] {
          return VStack(0, HAlign::leading,
                        std::vector<View>{LazyList(
                                              kinds,
                                              [](std::size_t i) {
                                                return Rectangle()
                                                    .fill(Color::clear())
                                                    .frame(std::nullopt, i % 2 ? 30 : 20)
                                                    .accessibilityIdentifier("Row " + std::to_string(i));
                                              },
                                              2)
                                              .idealSizeUpToOffer(false, true)
                                              .accessibilityIdentifier("list"),
                                          Spacer(0)})
              .frame(120, c.offer, Alignment::top());
        },
        {120, c.offer});
    h.settle();
    auto list = h->find(Query::identifier("list"));
    ASSERT_TRUE(list) << c.count;
    EXPECT_NEAR(list->frame.height, c.height, 0.01) << c.count;
    EXPECT_NEAR(list->frame.width, 120, 0.01) << c.count;
    if (c.count < 2) continue;
    auto second = h->find(Query::identifier("Row 1"));
    ASSERT_TRUE(second);
    EXPECT_NEAR(second->frame.y, 22, 0.01);
    EXPECT_NEAR(second->frame.height, 30, 0.01);
    if (c.scrolls) {
      h->scroll(Query::identifier("Row 0"), -1000);  // to the end: the last row's bottom at the list's
      auto last = h->find(Query::identifier("Row 6"));
      ASSERT_TRUE(last);
      EXPECT_NEAR(last->frame.maxY(), c.offer, 0.01);
    }
  }
}

}  // namespace
}  // namespace quarro::platform::ui
