// The flow row's wrap points, sizes and placement, and the folding row.
#include "DesignTestSupport.hpp"
#include "design/FlowRow.hpp"
#include "design/FoldingRow.hpp"

namespace quarro::app {
namespace {

using namespace testing;

// A block of known size; the identifier is what frameOf later finds it by.
View box(double w, double h, const std::string& id) {
  return Rectangle().fill(Color::gray()).frame(w, h).accessibilityIdentifier(id);
}

// Goes through node(), so an unknown identifier is recorded as a failure and yields an empty frame
// instead of stopping the test.
Rect frameOf(HeadlessHost& h, const std::string& id) {
  return node(h, Query::identifier(id)).frame;
}

// Uses gaps of 8 across and 6 down with children 20 high, so each further row starts 26 lower.
TEST(FlowRow, WrapsOnlyWhenStrictlyWider) {
  struct Case {
    double width;
    std::vector<double> childWidths;
    std::vector<Point> places;  // top-left of each child, relative to the first
  };
  // At 135 the first two children take 40 + 8 + 40 = 88, and the third would need 136, so it moves
  // to (0, 26). With 20, 100, 20 in a width of 60, neither neighbour fits beside the wide child,
  // which gives rows at 0, 26 and 52.
  for (auto& c : std::vector<Case>{
           {136, {40, 40, 40}, {{0, 0}, {48, 0}, {96, 0}}},  // 40 + 8 + 40 + 8 + 40 = 136 stays
           {135, {40, 40, 40}, {{0, 0}, {48, 0}, {0, 26}}},  // one point less wraps the third
           {60, {100, 20}, {{0, 0}, {0, 26}}},               // too wide alone: a row of its own
           {60, {20, 100, 20}, {{0, 0}, {0, 26}, {0, 52}}},
           {1000, {40, 40, 40, 40}, {{0, 0}, {48, 0}, {96, 0}, {144, 0}}},
       }) {
    HeadlessHost h(
        [&] {
          std::vector<View> children;
          for (std::size_t i = 0; i < c.childWidths.size(); ++i)
            children.push_back(box(c.childWidths[i], 20, "c" + std::to_string(i)));
          return FlowRow(8, 6)(children).frame(c.width, 200, Alignment::topLeading());
        },
        {1000, 300});
    // Positions are taken relative to the first child, because the frame itself is placed by the
    // host within a larger window.
    auto origin = frameOf(h, "c0");
    for (std::size_t i = 0; i < c.places.size(); ++i) {
      auto f = frameOf(h, "c" + std::to_string(i));
      EXPECT_EQ((Point{f.x - origin.x, f.y - origin.y}), c.places[i]) << c.width << " child " << i;
      EXPECT_EQ(f.width, c.childWidths[i]) << "children keep their ideal width";
    }
  }
}

// Sizes straight from the layout, with children that report fixed ideal sizes.
class Fixed final : public LayoutSubview {
 public:
  // Answers every proposal with the same size, so the totals depend on the layout's arithmetic
  // alone.
  explicit Fixed(Size size) : size_(size) {}
  Size sizeThatFits(ProposedSize) const override { return size_; }
  // Placing is const in the interface, so the record it appends to has to be mutable.
  void place(Point topLeading, ProposedSize) const override { placed.push_back(topLeading); }
  double priority() const override { return 0; }
  mutable std::vector<Point> placed;

 private:
  Size size_;
};

// Calls the layout directly, without a host, so that open proposals and an empty child list can be
// tried as well.
TEST(FlowRow, SizeForAProposal) {
  struct Case {
    std::vector<Size> children;
    ProposedSize proposal;
    Size size;
  };
  // In the second case 40 + 8 + 40 = 88 exceeds 60, so the height is 20 + 6 + 30 = 56 and the
  // proposed height of 5 plays no part. With an open width, 3 * 40 + 2 * 8 = 136 and the tallest
  // child gives 30. In the last case the 200-wide child exceeds the proposed 100 and 10 + 6 + 10 =
  // 26.
  for (auto& c : std::vector<Case>{
           {{}, {100.0, 100.0}, {0, 0}},
           {{{40, 20}, {40, 30}}, {60.0, 5.0}, {40, 56}},    // rows of 20 and 30 with 6 between
           {{{40, 20}, {40, 30}, {40, 10}}, {}, {136, 30}},  // an open width: one row
           {{{200, 10}, {30, 10}}, {100.0, {}}, {200, 26}},  // the wide child sets the width
       }) {
    // The layout is handed plain pointers, so this list has to own the children until placing is
    // done. Holding them by unique_ptr keeps their addresses fixed while the vector grows.
    std::vector<std::unique_ptr<Fixed>> owned;
    Layout::Subviews subviews;
    for (auto s : c.children) {
      owned.push_back(std::make_unique<Fixed>(s));
      subviews.push_back(owned.back().get());
    }
    FlowRow flow(8, 6);
    EXPECT_EQ(flow.sizeThatFits(c.proposal, subviews), c.size);
    flow.placeSubviews(Rect{10, 10, 300, 300}, c.proposal, subviews);
    // Only the number of placements is checked here: each child exactly once, with none skipped or
    // repeated.
    for (auto& s : owned) EXPECT_EQ(s->placed.size(), 1u);
  }
}

// a and b take 30 + 4 + 30 = 64 of 70; c would bring the row to 98 and wraps. The next row starts
// below the tallest child, so c lies 24 + 10 under a, although a is only 10 high.
TEST(FlowRow, RowsAreTopAndLeftAligned) {
  HeadlessHost h(
      [] {
        return FlowRow(4, 10)(box(30, 10, "a"), box(30, 24, "b"), box(30, 10, "c"))
            .frame(70, 100, Alignment::topLeading());
      },
      {200, 200});
  EXPECT_EQ(frameOf(h, "a").y, frameOf(h, "b").y);
  EXPECT_EQ(frameOf(h, "c").y, frameOf(h, "a").y + 24 + 10);
  EXPECT_EQ(frameOf(h, "c").x, frameOf(h, "a").x);
}

// The children differ in height, 10 against 30, so equal lower edges can only come from the bottom
// alignment.
TEST(FoldingRow, IsARowWithItsSpacingAndAlignment) {
  HeadlessHost h(
      [] {
        return View(FoldingRow{12, VAlign::bottom, Group({box(10, 10, "a"), box(10, 30, "b")})});
      },
      {200, 100});
  EXPECT_EQ(frameOf(h, "b").x - frameOf(h, "a").maxX(), 12);
  EXPECT_EQ(frameOf(h, "a").maxY(), frameOf(h, "b").maxY());
}

}  // namespace
}  // namespace quarro::app
