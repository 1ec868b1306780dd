// Statistic boxes and meter rows: dividers between columns, the figures on one baseline, compact sizes,
// shrinking before cutting, the outline, and a long meter label cut on one line.
#include "DesignTestSupport.hpp"
#include "design/MeterRow.hpp"
#include "design/StatBox.hpp"

namespace quarro::app {
namespace {

using namespace testing;

StatColumn col(std::string label, std::string value) {
  return StatColumn{std::move(label), std::nullopt, std::move(value), std::nullopt};
}

// The dividers are the 1-point wide shapes.
std::vector<NodeInfo> dividers(HeadlessHost& h) {
  std::vector<NodeInfo> out;
  for (auto& s : h->findAll(Query::role("shape")))
    if (s.frame.width == 1) out.push_back(s);
  return out;
}

TEST(StatBox, DividersAndPaddingsFollowColumnsAndCompact) {
  struct Case {
    std::size_t columns;
    bool compact;
    std::size_t dividers;
    double leading, top;  // padding of the first column
  };
  for (auto c : {Case{1, false, 0, 8, 10}, Case{3, false, 2, 8, 10}, Case{3, true, 2, 14, 12},
                 Case{2, true, 1, 14, 12}}) {
    std::vector<StatColumn> columns;
    for (std::size_t i = 0; i < c.columns; ++i)
      columns.push_back(col("L" + std::to_string(i), "V" + std::to_string(i)));
    HeadlessHost h(
        [&] {
          return StatBox{columns, c.compact, true}.body().width(480).modifier(paletteTheme());
        },
        {500, 200});
    Rect box;  // the background: the widest shape
    for (auto& s : h->findAll(Query::role("shape")))
      if (s.frame.width > box.width) box = s.frame;
    auto lines = dividers(h);
    ASSERT_EQ(lines.size(), c.dividers) << c.columns << c.compact;
    for (auto& d : lines) {
      EXPECT_EQ(d.color, light(pal().base300));
      // Full height of the row, or 36 points when compact.
      EXPECT_EQ(d.frame.height, c.compact ? 36 : box.height) << c.columns;
    }
    auto label = node(h, Query::text("L0"));
    EXPECT_EQ(label.frame.x - box.x, c.leading);
    EXPECT_EQ(label.frame.y - box.y, c.top);
    EXPECT_EQ(label.color, light(pal().subtle));
    // Spare width is shared after every column: the second column starts past the middle of a 2-column box.
    if (c.columns >= 2) {
      EXPECT_GT(node(h, Query::text("L1")).frame.x, box.x + box.width / c.columns - 1);
    }
  }
}

TEST(StatBox, FiguresOnOneBaselineInOrder) {
  HeadlessHost h(
      [] {
        return VStack(10, StatBox{{StatColumn{"Rate", "$1.20", "$0.84", "/ hour"}}, false, true},
                      StatBox{{col("Size", "8 vCPU")}, false, false})
            .modifier(paletteTheme());
      },
      {400, 200});
  auto value = node(h, Query::text("$0.84")), struck = node(h, Query::text("$1.20")),
       suffix = node(h, Query::text("/ hour"));
  EXPECT_LT(value.frame.x, struck.frame.x);
  EXPECT_LT(struck.frame.x, suffix.frame.x);
  EXPECT_EQ(value.color, light(pal().content));
  EXPECT_EQ(struck.color, light(pal().subtle));
  EXPECT_EQ(suffix.color, light(pal().subtle));
  // Smaller texts sit lower, on the value's baseline.
  EXPECT_GT(struck.frame.y, value.frame.y);
  // The outline: base300 when bordered, clear otherwise.
  auto shapes = h->findAll(Query::role("shape"));
  ASSERT_EQ(shapes.size(), 4u);
  EXPECT_EQ(shapes[1].color, light(pal().base300));
  EXPECT_EQ(shapes[3].color, light(Color::clear()));
}

TEST(StatBox, LongValueShrinksOnOneLine) {
  std::string longValue = "1,234,567,890.12 GiB written";
  HeadlessHost h(
      [&] {
        return VStack(0, StatBox{{col("Data", longValue)}, false, true}.body().width(150),
                      StatBox{{col("Data", "1 GiB")}, false, true}.body().width(150))
            .modifier(paletteTheme());
      },
      {400, 300});
  auto cut = node(h, Query::text(longValue)), plain = node(h, Query::text("1 GiB"));
  // Smaller glyphs on one line, within the box (150 wide, columns padded by 8).
  EXPECT_LT(cut.frame.height, plain.frame.height);
  EXPECT_EQ(cut.frame.x, plain.frame.x);
  EXPECT_LE(cut.frame.width, 150 - 16);
}

TEST(MeterRow, LayoutPerCompactAndALongLabelCut) {
  struct Case {
    bool compact;
    std::string rate;
    Rgba rateColor;
    double leading;
  };
  for (auto& c : std::vector<Case>{{false, "so far \u00B7 $0.84/h", light(pal().muted), 14},
                                   {true, "\u00B7 $0.84/h", light(pal().subtle), 10}}) {
    std::string label = "A machine label far too long to stand on one line in this row";
    HeadlessHost h(
        [&] {
          return MeterRow{{label, "$12.40", "$0.84/h"}, pal().success, pal().runningBg, c.compact}
              .body()
              .width(320)
              .modifier(paletteTheme());
        },
        {400, 100});
    auto rate = node(h, Query::text(c.rate));
    EXPECT_EQ(rate.color, c.rateColor);
    auto text = node(h, Query::text(label));
    auto amount = node(h, Query::text("$12.40"));
    EXPECT_EQ(text.color, light(pal().success));
    EXPECT_NEAR(text.frame.height, amount.frame.height, 3);  // one line
    EXPECT_LT(text.frame.maxX(), amount.frame.x);
    auto row = h->findAll(Query::role("shape")).front();
    EXPECT_EQ(row.frame.width, 320);
    EXPECT_EQ(row.color, light(pal().runningBg));
    EXPECT_EQ(text.frame.x - row.frame.x, c.leading);
  }
}

}  // namespace
}  // namespace quarro::app
