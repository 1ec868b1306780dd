// Layout rules: stacks, frames, padding, fixed size, priorities, flow layout, grids and text truncation.
#include <gtest/gtest.h>

#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"

namespace quarro::platform::ui {
namespace {

// Lays out small view trees in a HeadlessHost and compares the resulting frames with numbers
// worked out by hand. Views under test carry an accessibility identifier, which frameOf turns into
// a frame; an unknown identifier is reported as a failure and yields an empty Rect, so the test
// goes on. Most stack and grid rules sit in one table of StackCase values run by a single
// parameterized test, while pickers, text, custom layouts and scrolling have tests of their own.
// Text checks use relations between frames instead of fixed sizes, as glyph widths depend on the
// font.
Rect frameOf(HeadlessHost& h, const std::string& id) {
  auto n = h->find(Query::identifier(id));
  EXPECT_TRUE(n.has_value()) << id;
  return n ? n->frame : Rect{};
}

// The identifier is applied after the frame, so the frame found under it is the w by h box.
// Modifiers that a caller adds later, such as padding or a wider frame, do not change the box that
// is measured.
View box(double w, double h, const std::string& id) {
  return Rectangle().fill(Color::gray()).frame(w, h).accessibilityIdentifier(id);
}

// Cells of different sizes in columns of 310 / 3 wide: the first row is 40 high (b), the second starts at 44.
View unevenGrid(std::optional<Alignment> alignment) {
  // Columns are at least 100 wide with 10 between them. In 330 points, (330 + 10) / 110 gives 3
  // columns, and the 310 left after two gaps is shared among them.
  GridItem column{100, infinity, 10};
  // With no alignment passed, the item keeps its own default, which is what the "by default" case
  // tests.
  if (alignment) column.alignment = *alignment;
  return LazyVGrid(column, {box(20, 10, "a"), box(30, 40, "b"), box(20, 20, "c"), box(20, 10, "d")}, 4)
      .frame(330, std::nullopt, Alignment::topLeading());
}
// Kept as a fraction and not rounded to 103.33, so the expected positions are computed from the
// same value as the column width.
constexpr double gridColumn = 310.0 / 3;

// One row of the table: a name for messages, a function that makes the view, and the frames
// expected by identifier. Views left out of expected are not checked; the centred grid, for
// instance, lists a, c and d but not b.
struct StackCase {
  const char* name;
  std::function<View()> build;
  std::vector<std::pair<std::string, Rect>> expected;
};

class StackLayout : public ::testing::TestWithParam<StackCase> {};

// Runs one table row: builds the view, lays it out in a 400 by 300 host and looks up each listed
// identifier.
TEST_P(StackLayout, PlacesChildren) {
  auto& c = GetParam();
  HeadlessHost h(
      [&] {
        // The outer frame fills the host and pins the view to the top leading corner, so expected
        // positions count from 0, 0. With centring instead, each expected position would depend on
        // the host's size.
        return c.build().frame(
            FrameSpec{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()});
      },
      {400, 300});
  // The name and identifier are added to the message because every case fails on this same line.
  for (auto& [id, rect] : c.expected) EXPECT_EQ(frameOf(h, id), rect) << c.name << " " << id;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StackLayout,
    ::testing::Values(
        StackCase{"hstack spacing",
                  [] {
                    // The row is as high as its tallest child, 20, so a is centred at y = (20 -
                    // 10) / 2 = 5. b starts after a and the gap, at 10 + 5 = 15.
                    return HStack(5, VAlign::center, {box(10, 10, "a"), box(20, 20, "b")});
                  },
                  {{"a", {0, 5, 10, 10}}, {"b", {15, 0, 20, 20}}}},
        StackCase{"hstack top",
                  [] {
                    return HStack(0, VAlign::top, {box(10, 10, "a"), box(20, 20, "b")});
                  },
                  {{"a", {0, 0, 10, 10}}, {"b", {10, 0, 20, 20}}}},
        StackCase{"vstack leading",
                  [] {
                    // b starts below a and the gap, at 10 + 2 = 12, and both share the leading
                    // edge.
                    return VStack(2, HAlign::leading, {box(10, 10, "a"), box(30, 5, "b")});
                  },
                  {{"a", {0, 0, 10, 10}}, {"b", {0, 12, 30, 5}}}},
        StackCase{"vstack trailing",
                  [] {
                    // The stack is as wide as b, 30, so a ends at the same edge by starting at 30
                    // - 10 = 20.
                    return VStack(0, HAlign::trailing, {box(10, 10, "a"), box(30, 5, "b")});
                  },
                  {{"a", {20, 0, 10, 10}}, {"b", {0, 10, 30, 5}}}},
        StackCase{
            "spacer pushes apart",
            [] {
              // The two boxes use 20 of the 100 points and the spacer takes the other 80, which
              // puts b at 90.
              return HStack(0, VAlign::top, {box(10, 10, "a"), Spacer(), box(10, 10, "b")}).frame(100, 10);
            },
            {{"a", {0, 0, 10, 10}}, {"b", {90, 0, 10, 10}}}},
        StackCase{"two flexible share",
                  [] {
                    // Neither shape has a size of its own, so each takes half of the 100 points
                    // and the full height.
                    return HStack(0, VAlign::top, {Rectangle().fill(Color::red()).accessibilityIdentifier("a"),
                                   Rectangle().fill(Color::red()).accessibilityIdentifier("b")})
                        .frame(100, 10);
                  },
                  {{"a", {0, 0, 50, 10}}, {"b", {50, 0, 50, 10}}}},
        StackCase{
            "priority takes first",
            [] {
              // b has the higher priority and no limit, so it is served first and takes all 100
              // points. Nothing is left for a, which ends at width 0 although it could grow to 70.
              return HStack(0, VAlign::top, {Rectangle()
                                 .fill(Color::red())
                                 .frame(FrameSpec{.maxWidth = 70})
                                 .accessibilityIdentifier("a"),
                             Rectangle().fill(Color::red()).accessibilityIdentifier("b").layoutPriority(1)})
                  .frame(100, 10);
            },
            {{"a", {0, 0, 0, 10}}, {"b", {0, 0, 100, 10}}}},
        StackCase{"zstack aligns",
                  [] {
                    // The stack is as large as its largest child, 40 by 40, so b lands at 40 - 10
                    // = 30 on both axes.
                    return ZStack(Alignment::bottomTrailing(), {box(40, 40, "a"), box(10, 10, "b")});
                  },
                  {{"a", {0, 0, 40, 40}}, {"b", {30, 30, 10, 10}}}},
        StackCase{"padding per edge",
                  [] {
                    // The box moves by 2 across and 1 down, which shows that the first inset is
                    // the top and the second the leading edge. The box keeps its size, as padding
                    // grows the view around it.
                    return box(10, 10, "a")
                        .padding(EdgeInsets{1, 2, 3, 4})
                        .background(Color::red())
                        .accessibilityIdentifier("bg");
                  },
                  {{"a", {2, 1, 10, 10}}}},
        StackCase{"frame alignment",
                  [] { return box(10, 10, "a").frame(50, 30, Alignment::bottomLeading()); },
                  {{"a", {0, 20, 10, 10}}}},
        StackCase{"max width infinity fills",
                  [] {
                    // The inner frame fixes only the height; the outer one lets the width grow to
                    // the 120 offered. The identifier comes last, so it reports the widened frame.
                    return VStack(0, HAlign::leading, {Rectangle()
                                       .fill(Color::red())
                                       .frame(std::nullopt, 5)
                                       .frame(FrameSpec{.maxWidth = infinity})
                                       .accessibilityIdentifier("a")})
                        .frame(120, 5);
                  },
                  {{"a", {0, 0, 120, 5}}}},
        StackCase{"min width grows",
                  [] {
                    // The frame grows to 40 while the box inside stays 10 wide at its leading
                    // edge. b starts at 40, so the row counts the frame and not the box.
                    return HStack(0, VAlign::top, {box(10, 10, "a").frame(FrameSpec{.minWidth = 40, .alignment = Alignment::leading()}),
                         box(5, 5, "b")});
                  },
                  {{"a", {0, 0, 10, 10}}, {"b", {40, 0, 5, 5}}}},
        StackCase{"offset moves", [] { return box(10, 10, "a").offset(5, 7); }, {{"a", {5, 7, 10, 10}}}},
        StackCase{"grid adaptive columns",
                  [] {
                    std::vector<View> cells;
                    // Five cells in three columns make two rows. c3 is the first of the second
                    // row, at y = 10 + 4 = 14.
                    for (int i = 0; i < 5; ++i)
                      cells.push_back(Rectangle()
                                          .fill(Color::red())
                                          .frame(std::nullopt, 10)
                                          .accessibilityIdentifier("c" + std::to_string(i)));
                    return LazyVGrid(GridItem{100, infinity, 10}, cells, 4)
                        .frame(330, std::nullopt, Alignment::topLeading());
                  },
                  // (330 + 10) / 110 = 3 columns of (330 - 20) / 3 wide
                  {{"c0", {0, 0, 310.0 / 3, 10}},
                   {"c2", {2 * (310.0 / 3 + 10), 0, 310.0 / 3, 10}},
                   {"c3", {0, 14, 310.0 / 3, 10}}}},
        StackCase{"grid cells sit at the top of their row by default",
                  [] { return unevenGrid(std::nullopt); },
                  {{"a", {(gridColumn - 20) / 2, 0, 20, 10}},
                   {"b", {(gridColumn + 10) + (gridColumn - 30) / 2, 0, 30, 40}},
                   {"c", {2 * (gridColumn + 10) + (gridColumn - 20) / 2, 0, 20, 20}},
                   {"d", {(gridColumn - 20) / 2, 44, 20, 10}}}},
        StackCase{"grid cells top leading",
                  [] { return unevenGrid(Alignment::topLeading()); },
                  {{"a", {0, 0, 20, 10}},
                   {"b", {gridColumn + 10, 0, 30, 40}},
                   {"c", {2 * (gridColumn + 10), 0, 20, 20}},
                   {"d", {0, 44, 20, 10}}}},
        StackCase{"grid cells bottom trailing",
                  [] { return unevenGrid(Alignment::bottomTrailing()); },
                  {{"a", {gridColumn - 20, 30, 20, 10}},
                   {"b", {(gridColumn + 10) + (gridColumn - 30), 0, 30, 40}},
                   {"c", {2 * (gridColumn + 10) + (gridColumn - 20), 20, 20, 20}},
                   {"d", {gridColumn - 20, 44, 20, 10}}}},
        StackCase{"grid cells centred",
                  [] { return unevenGrid(Alignment::center()); },
                  {{"a", {(gridColumn - 20) / 2, 15, 20, 10}},
                   {"c", {2 * (gridColumn + 10) + (gridColumn - 20) / 2, 10, 20, 20}},
                   {"d", {(gridColumn - 20) / 2, 44, 20, 10}}}},
        // The short forms: children as arguments after spacing and alignment, and frame shorthands.
        StackCase{"variadic hstack", [] { return HStack(5, VAlign::top, box(10, 10, "a"), box(20, 20, "b")); },
                  {{"a", {0, 0, 10, 10}}, {"b", {15, 0, 20, 20}}}},
        StackCase{"variadic vstack spacing only",
                  [] { return VStack(2, box(10, 10, "a"), box(30, 5, "b")); },
                  {{"a", {10, 0, 10, 10}}, {"b", {0, 12, 30, 5}}}},
        StackCase{"variadic vstack alignment only",
                  [] { return VStack(HAlign::trailing, box(10, 10, "a"), box(30, 5, "b")); },
                  {{"a", {20, 0, 10, 10}}, {"b", {0, 18, 30, 5}}}},
        StackCase{"variadic zstack", [] { return ZStack(Alignment::topLeading(), box(40, 40, "a"), box(10, 10, "b")); },
                  {{"a", {0, 0, 40, 40}}, {"b", {0, 0, 10, 10}}}},
        StackCase{"width and height",
                  [] { return VStack(0, HAlign::leading, box(10, 10, "a").width(50), box(10, 10, "b").height(30)); },
                  {{"a", {20, 0, 10, 10}}, {"b", {0, 20, 10, 10}}}},
        StackCase{"fill width aligns inside",
                  [] {
                    // Each box gets a frame across the whole 120 points. The alignment passed acts
                    // inside that frame, so a goes to 120 - 10 = 110 and b stays at 0.
                    return VStack(0, box(10, 10, "a").fillWidth(Alignment::trailing()),
                                  box(10, 10, "b").fillWidth(Alignment::leading()))
                        .width(120);
                  },
                  {{"a", {110, 0, 10, 10}}, {"b", {0, 10, 10, 10}}}},
        StackCase{"max width caps a flexible view",
                  [] {
                    // a stops at its cap of 30 and b takes the 70 that remain, where two uncapped
                    // shapes would get 50 each.
                    return HStack(0, VAlign::top,
                                  Rectangle().fill(Color::red()).maxWidth(30).accessibilityIdentifier("a"),
                                  Rectangle().fill(Color::red()).accessibilityIdentifier("b"))
                        .frame(100, 10);
                  },
                  {{"a", {0, 0, 30, 10}}, {"b", {30, 0, 70, 10}}}},
        StackCase{"min width and height grow",
                  [] { return HStack(0, VAlign::top, box(10, 10, "a").minWidth(40).minHeight(20), box(5, 5, "b")); },
                  {{"a", {15, 5, 10, 10}}, {"b", {40, 0, 5, 5}}}},
        StackCase{"fill takes the whole offer",
                  [] { return box(10, 10, "a").fill(Alignment::bottomTrailing()); },
                  {{"a", {390, 290, 10, 10}}}}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in parameter names, so other
      // characters become underscores: "hstack top" turns into "hstack_top". Names must still
      // differ after this, since duplicates are rejected.
      std::string n = info.param.name;
      for (auto& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(PickerLayout, TakesTheWidthItIsGiven) {
  // The run-a-job row: a label, a spacer and a picker given 200 points; held to its ideal size it keeps its
  // natural width, and squeezed it shortens its title.
  std::string machine = "gpu-1";
  std::vector<PickerOption> options{{"gpu-1", "gpu-1"}, {"render-box-with-a-long-name", "render"}};
  struct Case {
    // Each case places the same picker in its own way and then checks three frames: the whole
    // picker, its title and its chevron.
    const char* name;
    std::function<View(View)> place;
    std::function<void(Rect picker, Rect title, Rect chevron)> check;
  } cases[] = {
      {"given 200",
       [](View p) {
         // The spacer takes what the label leaves, so the picker must end at 400, the trailing
         // edge of the row.
         return HStack({Text("Machine"), Spacer(), p.width(200, Alignment::trailing())});
       },
       [](Rect picker, Rect title, Rect chevron) {
         EXPECT_EQ(picker.width, 200);
         EXPECT_EQ(picker.maxX(), 400);
         // The tolerance of 1 allows for the chevron's glyph box while still fixing it about 6
         // points from the picker's edge.
         EXPECT_NEAR(chevron.maxX(), picker.maxX() - 6, 1) << "the chevron at the trailing end";
         EXPECT_LT(title.x, picker.x + 12) << "the title at the leading end";
       }},
      {"natural",
       [](View p) {
         return HStack({Text("Machine"), Spacer(), p.fixedSize()});
       },
       [](Rect picker, Rect title, Rect chevron) {
         // Below 120 the picker has clearly not stretched into the free space, and the small gap
         // checked below means title and chevron sit side by side.
         EXPECT_LT(picker.width, 120);
         EXPECT_EQ(picker.maxX(), 400);
         EXPECT_LT(chevron.x - title.maxX(), 8);
       }},
      {"squeezed", [](View p) { return p.width(50); },
       [](Rect picker, Rect title, Rect chevron) {
         // At 50 points the picker must hold its width. The two checks after it keep the chevron
         // inside the picker and the title clear of the chevron.
         EXPECT_EQ(picker.width, 50);
         EXPECT_LE(chevron.maxX(), picker.maxX());
         EXPECT_LE(title.maxX(), chevron.x);
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessHost h(
        [&] {
          return c.place(Picker("", Binding<std::string>::to(machine), options).accessibilityIdentifier("p"))
              .frame(400, 40);
        },
        {400, 40});
    auto picker = frameOf(h, "p");
    auto title = h->find(Query::text("gpu-1"));
    // The picker's chevron is the only image in these trees, so its role is enough to find it.
    auto chevron = h->find(Query::role("image"));
    // An ASSERT, as both optionals are dereferenced on the next line.
    ASSERT_TRUE(title && chevron);
    c.check(picker, title->frame, chevron->frame);
  }
}

TEST(GroupLayout, ModifiedGroupMembersJoinTheStack) {
  // A group with a modifier still lays its members out in the enclosing row, each modified.
  HeadlessHost h(
      [] {
        // Each member is padded on its own to 20 by 20: a sits at 5, b at 20 + 5 = 25, and c,
        // outside the group, at 40 with no padding. Padding around the group as a whole would put
        // b at 15 and c at 30.
        return HStack(0, VAlign::top,
                      {Group({box(10, 10, "a"), box(10, 10, "b")}).padding(5).foregroundColor(Color::red()),
                       box(10, 10, "c")})
            .frame(
                FrameSpec{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()});
      },
      {200, 100});
  EXPECT_EQ(frameOf(h, "a"), (Rect{5, 5, 10, 10}));
  EXPECT_EQ(frameOf(h, "b"), (Rect{25, 5, 10, 10}));
  EXPECT_EQ(frameOf(h, "c"), (Rect{40, 0, 10, 10}));
}

TEST(TextLayout, TruncatesToOneLineAndWrapsWithoutLimit) {
  std::string longText = "A rather long title that will not fit in the space it is offered";
  HeadlessHost h(
      [&] {
        return VStack(0, HAlign::leading,
                      {Text(longText).lineLimit(1).accessibilityIdentifier("one"),
                       Text(longText).accessibilityIdentifier("wrap"),
                       Text(longText)
                           .lineLimit(1)
                           .truncationMode(Truncation::middle)
                           .accessibilityIdentifier("mid")})
            .frame(120, 300, Alignment::topLeading());
      },
      {400, 400});
  auto one = frameOf(h, "one"), wrap = frameOf(h, "wrap"), mid = frameOf(h, "mid");
  EXPECT_LE(one.width, 120);
  EXPECT_LE(wrap.width, 120);
  // The single-line text gives the height of one line, so more than 2.5 times that means the text
  // without a limit ran to three lines or more.
  EXPECT_GT(wrap.height, one.height * 2.5);
  // Cutting in the middle must still leave one line, the same height as cutting at the default
  // place.
  EXPECT_NEAR(mid.height, one.height, 0.5);
}

TEST(TextLayout, MinimumScaleShrinksBeforeCutting) {
  HeadlessHost h(
      [&] {
        // Both texts have the same string, font and line limit, so the minimum scale factor is the
        // only cause of a difference between them.
        return VStack(0, HAlign::leading,
                      {Text("1234567890 GiB")
                           .font(Font::system(14))
                           .lineLimit(1)
                           .accessibilityIdentifier("plain"),
                       Text("1234567890 GiB")
                           .font(Font::system(14))
                           .lineLimit(1)
                           .minimumScaleFactor(0.5)
                           .accessibilityIdentifier("scaled")})
            .frame(60, 100, Alignment::topLeading());
      },
      {200, 200});
  // The scaled text is shorter: smaller glyphs in a line no wider than the offer.
  EXPECT_LT(frameOf(h, "scaled").height, frameOf(h, "plain").height);
}

TEST(TextLayout, FixedSizeKeepsIdealWidth) {
  HeadlessHost h(
      [&] {
        return HStack({Text("Wide label text").fixedSize().accessibilityIdentifier("fixed")}).frame(30, 40);
      },
      {200, 200});
  // The row offers just 30 points, so a width above 60 shows that fixedSize ignores the offer and
  // lets the text overflow.
  EXPECT_GT(frameOf(h, "fixed").width, 60);
}

// A row placed at its own ideal width gives every child its ideal width, however flexible each is.
TEST(TextLayout, NestedRowAtItsIdealWidthCutsNoChild) {
  auto row = [] {
    // The font is set on the outer row and reaches both texts from there, the one in the nested
    // row included.
    return HStack(12,
                  HStack(6, Image("play.fill"), Text("Connect").lineLimit(1).accessibilityIdentifier("c")),
                  Text("Upgrade").lineLimit(1).accessibilityIdentifier("u"))
        .font(Font::system(14, FontWeight::semibold));
  };
  // The reference: the same word in the same font, held to its ideal width with no siblings. Its
  // font must match the one in row, or the two widths could not be compared.
  HeadlessHost alone(
      [&] {
        return Text("Connect")
            .font(Font::system(14, FontWeight::semibold))
            .fixedSize()
            .accessibilityIdentifier("c");
      },
      {1084, 200});
  // fixedSize gives the row exactly its ideal width, so an error in adding up the nested row's
  // width would show as a narrower "Connect".
  HeadlessHost h([&] { return row().fixedSize(); }, {1084, 200});
  EXPECT_EQ(frameOf(h, "c").width, frameOf(alone, "c").width);
  EXPECT_EQ(h->find(Query::text("Connect"))->text, "Connect");
}

TEST(TextLayout, FirstBaselineAlignsDifferentSizes) {
  HeadlessHost h(
      [&] {
        return HStack(4, VAlign::firstTextBaseline,
                      {Text("Big").font(Font::system(24)).accessibilityIdentifier("big"),
                       Text("small").font(Font::system(11)).accessibilityIdentifier("small")});
      },
      {300, 100});
  auto big = frameOf(h, "big"), small = frameOf(h, "small");
  // Baselines meet: the small text sits lower than the top of the big one.
  EXPECT_GT(small.y, big.y + 5);
  // The smaller font reaches less far below the shared baseline, so its frame must not end lower
  // than the big one, apart from half a point of rounding.
  EXPECT_LT(small.maxY(), big.maxY() + 0.5);
}

// Rows like words in a paragraph; the design system's flow row is written on this protocol.
class WrapLayout final : public Layout {
 public:
  // Measures by walking the children in order and breaking rows as it goes, with 8 points between
  // children and 6 between rows. The result is the widest row by the total height, or zero by zero
  // with no children. placeSubviews repeats the same walk, so the two must be changed together, or
  // the rows placed would not fit the size reported here.
  Size sizeThatFits(ProposedSize p, const Subviews& subs) const override {
    // Without a proposed width the limit is infinite, so all children stay in one row and the
    // result is the ideal width.
    double W = p.width.value_or(infinity), x = 0, y = 0, row = 0, widest = 0;
    for (auto* s : subs) {
      // The empty proposal asks each child for its ideal size, whatever the width on offer.
      auto z = s->sizeThatFits({});
      // The x > 0 test keeps the first child of a row from wrapping, so a child wider than the
      // limit gets a row to itself and no empty row comes before it.
      if (x > 0 && x + 8 + z.width > W) {
        y += row + 6;
        x = 0;
        row = 0;
      }
      x += (x > 0 ? 8 : 0) + z.width;
      row = std::max(row, z.height);
      widest = std::max(widest, x);
    }
    // The last row has not been added to y by a wrap, so its height is added here.
    return {widest, subs.empty() ? 0 : y + row};
  }
  void placeSubviews(Rect b, ProposedSize, const Subviews& subs) const override {
    double x = 0, y = 0, row = 0;
    for (auto* s : subs) {
      auto z = s->sizeThatFits({});
      // The comparison must be strict here too. At an offer of 135, two boxes of 40 report a
      // widest row of 88; in bounds of 88 the second box ends exactly at the edge and has to stay
      // in the first row.
      if (x > 0 && x + 8 + z.width > b.width) {
        y += row + 6;
        x = 0;
        row = 0;
      }
      // The gap is added only once the child is known to stay in this row, so a wrapped child
      // starts at the leading edge.
      if (x > 0) x += 8;
      // Positions are counted from the origin of the bounds, and the child is offered the same
      // ideal size it was measured with.
      s->place({b.x + x, b.y + y}, ProposedSize::of(z));
      x += z.width;
      row = std::max(row, z.height);
    }
  }
};

TEST(CustomLayout, FlowWrapsStrictlyWhenWider) {
  struct Case {
    double width;
    double thirdY;
  };
  // Three boxes and two gaps need 40 + 8 + 40 + 8 + 40 = 136. At 136 the third just fits; at 135
  // it wraps to y = 20 + 6 = 26.
  for (auto c : {Case{136, 0}, Case{135, 26}}) {
    HeadlessHost h(
        [&] {
          return CustomLayout(std::make_shared<WrapLayout>(),
                              {box(40, 20, "a"), box(40, 20, "b"), box(40, 20, "c")})
              .frame(c.width, 100, Alignment::topLeading());
        },
        {300, 200});
    // The difference from a is used, so the result does not depend on where the frame sits in the
    // host.
    EXPECT_EQ(frameOf(h, "c").y - frameOf(h, "a").y, c.thirdY) << c.width;
  }
}

TEST(ViewThatFits, PicksFirstThatFits) {
  // At 300 both candidates fit and the first wins, so order matters; at 50 only the 40-point one
  // fits.
  for (auto [width, expected] : {std::pair{300.0, "wide"}, std::pair{50.0, "narrow"}}) {
    HeadlessHost h(
        [&] {
          return ViewThatFits({box(200, 10, "wide"), box(40, 10, "narrow")}, Axis::horizontal)
              .frame(width, 10);
        },
        {400, 100});
    auto all = h->findAll(Query::role("shape"));
    // A single shape in the tree means that the rejected candidate leaves no element behind.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].identifier, expected);
  }
}

TEST(GeometryReader, ContentSeesOfferedSize) {
  HeadlessHost h(
      [] {
        // The content turns the size it receives into text, so a query can read it back: the 123
        // by 45 frame, not the 300 by 300 host.
        return GeometryReader([](Size s) {
                 return Text(std::to_string(int(s.width)) + "x" + std::to_string(int(s.height)));
               })
            .frame(123, 45);
      },
      {300, 300});
  EXPECT_TRUE(h->find(Query::text("123x45")));
}

TEST(ScrollView, ScrollsAndClampsAtEnd) {
  HeadlessHost h(
      [] {
        std::vector<View> rows;
        // 30 rows of 20 points are 600 high in a 100-point viewport, which leaves 500 points to
        // scroll.
        for (int i = 0; i < 30; ++i) rows.push_back(box(100, 20, "row" + std::to_string(i)));
        return ScrollView(VStack(0, HAlign::leading, rows)).accessibilityIdentifier("scroll").frame(100, 100);
      },
      {200, 200});
  // Row 0 starts at the top of the viewport, so this value also serves as the viewport's top edge
  // below.
  auto before = frameOf(h, "row0").y;
  // A negative delta moves the content up, towards later rows.
  h->scroll(Query::role("scroll"), -50);
  EXPECT_EQ(frameOf(h, "row0").y, before - 50);
  h->scroll(Query::role("scroll"), -10000);
  EXPECT_EQ(frameOf(h, "row29").maxY(), frameOf(h, "row29").maxY());
  // However large the delta, scrolling stops with the bottom of the last row at the bottom of the
  // viewport, 100 points below its top.
  EXPECT_NEAR(frameOf(h, "row29").maxY(), before + 100, 0.01);
}

}  // namespace
}  // namespace quarro::platform::ui
