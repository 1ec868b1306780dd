// The languages inside logo attributes: numbers, path data (commands, repeats, relative points, curves, arcs)
// and transform lists.
#include <gtest/gtest.h>

#include <cmath>

#include "design/VectorSyntax.hpp"

namespace quarro::app {
namespace {

using platform::ui::Point;
using Op = VectorPath::Op;

std::vector<Point> endPoints(const VectorPath& path) {
  std::vector<Point> out;
  for (auto& e : path.elements()) {
    if (e.op == Op::move || e.op == Op::line) out.push_back(e.points[0]);
    if (e.op == Op::cubic) out.push_back(e.points[2]);
  }
  return out;
}

std::vector<Op> ops(const VectorPath& path) {
  std::vector<Op> out;
  for (auto& e : path.elements()) out.push_back(e.op);
  return out;
}

void expectNear(Point a, Point b, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, 1e-9) << what;
  EXPECT_NEAR(a.y, b.y, 1e-9) << what;
}

TEST(PathData, ReadsNumbersAsWritten) {
  struct Case {
    std::string text;
    std::vector<double> numbers;
  };
  for (auto& c : std::vector<Case>{{"1.5.5", {1.5, 0.5}},
                                   {"10-5", {10, -5}},
                                   {"1e3", {1000}},
                                   {".5", {0.5}},
                                   {"5.", {5}},
                                   {"2e", {2}},
                                   {"+3,\t-4\r\n5", {3, -4, 5}},
                                   {"1E-2x7", {0.01}},
                                   {"-", {}},
                                   {"16px", {16}},
                                   // Digits of another script are digits, but do not convert: they read as 0.
                                   {"\xd9\xa3 4", {0, 4}}})
    EXPECT_EQ(PathData::numbers(c.text), c.numbers) << c.text;
}

TEST(PathData, CommandsRepeatAndMoveTurnsIntoLine) {
  auto path = PathData::parse("M 10 10 20 20 30 10 z");
  ASSERT_TRUE(path);
  EXPECT_EQ(ops(*path), (std::vector<Op>{Op::move, Op::line, Op::line, Op::close}));
  EXPECT_EQ(endPoints(*path), (std::vector<Point>{{10, 10}, {20, 20}, {30, 10}}));

  auto relative = PathData::parse("m 1 1 2 2");
  ASSERT_TRUE(relative);
  EXPECT_EQ(endPoints(*relative), (std::vector<Point>{{1, 1}, {3, 3}}));

  auto lines = PathData::parse("M0 0H24V24H0Z");
  ASSERT_TRUE(lines);
  EXPECT_EQ(endPoints(*lines), (std::vector<Point>{{0, 0}, {24, 0}, {24, 24}, {0, 24}}));
}

TEST(PathData, MalformedOrEmptyDataMakesNoPath) {
  struct Case {
    std::string data;
    bool path;
    std::size_t elements;
  };
  for (auto& c :
       std::vector<Case>{{"M0 0 L10", false, 0},
                         {"M0 0 X5 5", false, 0},
                         {"M0 0 L10 10 #", true, 2},
                         {"M0 0", false, 0},
                         {"", false, 0},
                         {"M0 0 L1 1 2 2e", true, 3},
                         {"M0 0 L1 1 2e", false, 0},
                         {"M0 0 L1 1 z 5 5", true, 3},  // numbers after z without a letter end the data
                         {"M0 0 A5 5 0 2 0 10 10", false, 0},    // a flag other than 0 or 1
                         {"M0 0 L1 1 \xc3\xa9 5", false, 0}}) {  // a letter of another script
    auto path = PathData::parse(c.data);
    EXPECT_EQ(path.has_value(), c.path) << c.data;
    if (path) {
      EXPECT_EQ(path->elements().size(), c.elements) << c.data;
    }
  }
}

TEST(PathData, SmoothCurvesReflectOnlyAfterTheirOwnKind) {
  // S after Q: no cubic control to reflect, so the first control is the current point.
  auto s = PathData::parse("M0 0 Q10 10 20 0 S 30 10 40 0");
  ASSERT_TRUE(s);
  ASSERT_EQ(s->elements().size(), 3u);
  expectNear(s->elements()[2].points[0], {20, 0}, "S after Q");

  // T after T keeps reflecting: controls (15, -10), then (25, 10); as cubics c1 = p0 + 2/3 (q - p0).
  auto t = PathData::parse("M0 0 Q5 10 10 0 T20 0 T30 0");
  ASSERT_TRUE(t);
  ASSERT_EQ(t->elements().size(), 4u);
  expectNear(t->elements()[2].points[0], {10 + 2.0 / 3 * 5, 2.0 / 3 * -10}, "first T");
  expectNear(t->elements()[3].points[0], {20 + 2.0 / 3 * 5, 2.0 / 3 * 10}, "second T");

  // C then S reflects the second control about the current point.
  auto c = PathData::parse("M0 0 C0 5 5 10 10 10 S20 5 20 0");
  ASSERT_TRUE(c);
  expectNear(c->elements()[2].points[0], {15, 10}, "S after C");
}

// The arc's highest and lowest y.
std::pair<double, double> yExtent(const VectorPath& path) {
  double lo = 1e9, hi = -1e9;
  for (auto& e : path.elements())
    for (int i = 0; i < (e.op == Op::cubic ? 3 : 1); ++i) {
      lo = std::min(lo, e.points[i].y);
      hi = std::max(hi, e.points[i].y);
    }
  return {lo, hi};
}

TEST(PathData, ArcsFollowFlagsRadiiAndDegenerateCases) {
  // Flags written without separators: large-arc 1 and sweep 1 take the long way round.
  auto large = PathData::parse("M0 0 a10 10 0 11 10 0");
  auto small = PathData::parse("M0 0 a10 10 0 01 10 0");
  ASSERT_TRUE(large && small);
  expectNear(endPoints(*large).back(), {10, 0}, "large arc end");
  auto [largeLo, largeHi] = yExtent(*large);
  auto [smallLo, smallHi] = yExtent(*small);
  EXPECT_GT(largeHi - largeLo, 15);
  EXPECT_LT(smallHi - smallLo, 2);

  // A radius too small to reach the end is scaled up: a half circle of radius √50 about (5, 5).
  auto scaled = PathData::parse("M0 0 A1 1 0 0 1 10 10");
  ASSERT_TRUE(scaled);
  for (auto p : endPoints(*scaled)) EXPECT_NEAR(std::hypot(p.x - 5, p.y - 5), std::sqrt(50.0), 1e-9);

  // rx 0 draws a straight line; an arc to the current point adds nothing but still counts as drawn.
  auto straight = PathData::parse("M0 0 A0 5 0 0 1 10 10");
  ASSERT_TRUE(straight);
  EXPECT_EQ(ops(*straight), (std::vector<Op>{Op::move, Op::line}));
  auto still = PathData::parse("M3 3 A5 5 0 0 1 3 3");
  ASSERT_TRUE(still);
  EXPECT_EQ(ops(*still), (std::vector<Op>{Op::move}));
}

TEST(TransformList, ActsRightToLeftAndStopsAtAnUnclosedStep) {
  struct Case {
    std::string text;
    Point in, out;
  };
  for (auto& c : std::vector<Case>{{"rotate(90 5 5)", {10, 5}, {5, 10}},
                                   {"translate(10", {1, 2}, {1, 2}},
                                   {"translate(10) scale(2)", {1, 1}, {12, 2}},
                                   {"scale(2) translate(10)", {1, 1}, {22, 2}},
                                   {"translate(3)", {1, 1}, {4, 1}},
                                   {"scale(3)", {1, 2}, {3, 6}},
                                   {"matrix(1 0 0 1 7 8)", {1, 1}, {8, 9}},
                                   {"matrix(1 0 0 1 7)", {1, 1}, {1, 1}},
                                   {"skewX(45)", {0, 2}, {2, 2}},
                                   {" , ROTATE(180)", {1, 0}, {-1, 0}},
                                   {"wobble(3) translate(1 1)", {0, 0}, {1, 1}}})
    expectNear(TransformList::parse(c.text).apply(c.in), c.out, c.text);
}

}  // namespace
}  // namespace quarro::app
