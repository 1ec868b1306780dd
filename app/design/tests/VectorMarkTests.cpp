// Reading logos (elements, styles, colours, opacity, transforms, basic shapes, hostile documents) and
// rendering them into premultiplied RGBA bitmaps.
#include <gtest/gtest.h>

#include <cmath>

#include "design/VectorMark.hpp"

namespace quarro::app {
namespace {

using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::Rgba;

// Wraps the body in a root with a 24 by 24 box unless told otherwise, so a test that is not about
// the box need not spell one out.
std::string svg(const std::string& body, const std::string& box = "0 0 24 24") {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"" + box + "\">" + body + "</svg>";
}

// Gives nothing both when the document is refused and when it holds more than one shape, so a
// caller's ASSERT_TRUE checks the shape count as well.
std::optional<VectorMark::Shape> onlyShape(const std::string& document) {
  auto doc = VectorMark::parse(document);
  if (!doc || doc->shapes.size() != 1) return std::nullopt;
  return doc->shapes[0];
}

// With no fill and no fill rule given, the shape is opaque black and filled by the nonzero rule.
TEST(VectorMark, ReadsTheSimplestDocument) {
  auto doc = VectorMark::parse(svg("<path d=\"M0 0H24V24H0Z\"/>"));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->viewBox, (Rect{0, 0, 24, 24}));
  ASSERT_EQ(doc->shapes.size(), 1u);
  EXPECT_FALSE(doc->shapes[0].evenOdd);
  EXPECT_EQ(doc->shapes[0].color, (Rgba{0, 0, 0, 1}));
}

TEST(VectorMark, NamesInAnyCaseAndTheViewBoxFallback) {
  auto doc = VectorMark::parse(
      "<SVG viewBox=\"0 0 10 10\"><Path D=\"M0 0H1V1Z\" Fill-Rule=\"EvenOdd\" FILL=\"#fff\"/></SVG>");
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->shapes[0].evenOdd);
  EXPECT_EQ(doc->shapes[0].color, (Rgba{1, 1, 1, 1}));

  struct Case {
    std::string attributes;
    std::optional<Rect> box;
  };
  // A box of three numbers or of zero width does not count, and width and height then stand in for
  // it from the origin, with "px" allowed. A usable box wins over them, as the 99s show. A width
  // alone gives no box, and without a box the whole document is refused.
  for (auto& c : std::vector<Case>{{"viewbox=\"0 0 16\" width=\"16px\" height=\"16px\"", Rect{0, 0, 16, 16}},
                                   {"viewBox=\"1 2 3 4\" width=\"99\" height=\"99\"", Rect{1, 2, 3, 4}},
                                   {"viewBox=\"0 0 0 4\" width=\"8\" height=\"9\"", Rect{0, 0, 8, 9}},
                                   {"width=\"8\"", std::nullopt},
                                   {"", std::nullopt}}) {
    // The path is valid in each row, so only the missing box can make the parse fail.
    auto d = VectorMark::parse("<svg " + c.attributes + "><path d=\"M0 0H1V1Z\"/></svg>");
    EXPECT_EQ(d.has_value(), c.box.has_value()) << c.attributes;
    if (d && c.box) {
      EXPECT_EQ(d->viewBox, *c.box) << c.attributes;
    }
  }

  // A later svg sets the box only when none is set yet.
  auto nested = VectorMark::parse(
      "<svg viewBox=\"0 0 10 10\"><svg viewBox=\"0 0 99 99\"><path d=\"M0 0H1V1Z\"/></svg></svg>");
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->viewBox, (Rect{0, 0, 10, 10}));
  // The outer svg has no box, so the empty inner one supplies it, even for a path that stands
  // outside that inner element.
  auto late = VectorMark::parse("<svg><svg viewBox=\"0 0 5 5\"/><path d=\"M0 0H1V1Z\"/></svg>");
  ASSERT_TRUE(late);
  EXPECT_EQ(late->viewBox, (Rect{0, 0, 5, 5}));
}

TEST(VectorMark, ColoursAndOpacity) {
  struct Case {
    std::string body;
    std::optional<Rgba> color;  // none: no shape
  };
  // A fill that cannot be read, such as a colour name or five hex digits, falls back to black,
  // while none and transparent drop the shape. Short hex doubles each digit: the 8 in #f008 is
  // 0x88, or 136 of 255. A style beats the attribute, and nested opacities multiply, 0.5 by 0.5
  // giving 0.25. Opacity 0 drops the shape, yet #ff00, whose alpha digit is 0, keeps it.
  for (auto& c : std::vector<Case>{
           {"<path fill=\"red\" d=\"M0 0H1V1Z\"/>", Rgba{0, 0, 0, 1}},
           {"<path fill=\"#f00\" d=\"M0 0H1V1Z\"/>", Rgba{1, 0, 0, 1}},
           {"<path fill=\"#ff000080\" d=\"M0 0H1V1Z\"/>", Rgba{1, 0, 0, 128 / 255.0}},
           {"<path fill=\" #F00 \" d=\"M0 0H1V1Z\"/>", Rgba{1, 0, 0, 1}},
           {"<path fill=\"#f008\" d=\"M0 0H1V1Z\"/>", Rgba{1, 0, 0, 136 / 255.0}},
           {"<path fill=\"#ff00\" d=\"M0 0H1V1Z\" opacity=\"1\"/>", Rgba{1, 1, 0, 0}},
           {"<path fill=\"#12345\" d=\"M0 0H1V1Z\"/>", Rgba{0, 0, 0, 1}},
           {"<path fill=\"#gg0000\" d=\"M0 0H1V1Z\"/>", Rgba{0, 0, 0, 1}},
           {"<path fill=\"none\" d=\"M0 0H1V1Z\"/>", std::nullopt},
           {"<path fill=\"transparent\" d=\"M0 0H1V1Z\"/>", std::nullopt},
           {"<g fill=\"#00f\"><path fill=\"currentColor\" d=\"M0 0H1V1Z\"/></g>", Rgba{0, 0, 1, 1}},
           {"<g fill=\"none\"><path fill=\"inherit\" d=\"M0 0H1V1Z\"/></g>", std::nullopt},
           {"<path style=\"fill: #0f0; opacity:.5\" fill=\"#f00\" d=\"M0 0H1V1Z\"/>", Rgba{0, 1, 0, 0.5}},
           {"<g opacity=\"0.5\"><path fill-opacity=\"0.5\" d=\"M0 0H1V1Z\"/></g>", Rgba{0, 0, 0, 0.25}},
           {"<path opacity=\"50%\" d=\"M0 0H1V1Z\"/>", Rgba{0, 0, 0, 1}},
           {"<path opacity=\" 0.5\" d=\"M0 0H1V1Z\"/>", Rgba{0, 0, 0, 1}},
           {"<path opacity=\"2\" d=\"M0 0H1V1Z\"/>", Rgba{0, 0, 0, 1}},
           {"<path opacity=\"nan\" d=\"M0 0H1V1Z\"/>", Rgba{0, 0, 0, 1}},
           {"<path opacity=\"0\" d=\"M0 0H1V1Z\"/>", std::nullopt},
       }) {
    auto doc = VectorMark::parse(svg(c.body + "<path d=\"M5 5H6V6Z\"/>"));
    ASSERT_TRUE(doc) << c.body;
    // The second path is a plain marker, so the document always has a shape.
    ASSERT_EQ(doc->shapes.size(), c.color ? 2u : 1u) << c.body;
    // Here the only shape left is the marker, so there is no colour to compare.
    if (!c.color) continue;
    auto got = doc->shapes[0].color;
    EXPECT_NEAR(got.r, c.color->r, 1e-9) << c.body;
    EXPECT_NEAR(got.g, c.color->g, 1e-9) << c.body;
    EXPECT_NEAR(got.b, c.color->b, 1e-9) << c.body;
    EXPECT_NEAR(got.a, c.color->a, 1e-9) << c.body;
  }
}

// The path must not be empty. Its first element is the move that starts the outline, so this is
// the start point after transforms.
Point firstPoint(const VectorMark::Shape& shape) {
  return shape.path.elements().front().points[0];
}

TEST(VectorMark, TransformsMapIntoTheViewBox) {
  struct Case {
    std::string body;
    Point first;
  };
  // In the first row (10, 5) lies 5 to the right of the centre (5, 5), and a quarter turn puts it
  // 5 below, at (5, 10). An unclosed step leaves the point where it was. The last two rows show
  // the order: (0, 0) is moved to (1, 0), then doubled to (2, 0); (1, 0) is doubled to (2, 0),
  // then moved to (3, 0).
  for (auto& c : std::vector<Case>{
           {"<path transform=\"rotate(90 5 5)\" d=\"M10 5L10 6L11 6Z\"/>", {5, 10}},
           {"<path transform=\"translate(10\" d=\"M1 2L10 6L11 6Z\"/>", {1, 2}},
           // The child's own transform acts first, then its parent's.
           {"<g transform=\"scale(2)\"><path transform=\"translate(1 0)\" d=\"M0 0L1 1L0 1Z\"/></g>", {2, 0}},
           {"<g transform=\"translate(1 0)\"><path transform=\"scale(2)\" d=\"M1 0L1 1L0 1Z\"/></g>", {3, 0}},
       }) {
    auto shape = onlyShape(svg(c.body));
    ASSERT_TRUE(shape) << c.body;
    EXPECT_NEAR(firstPoint(*shape).x, c.first.x, 1e-9) << c.body;
    EXPECT_NEAR(firstPoint(*shape).y, c.first.y, 1e-9) << c.body;
  }
}

TEST(VectorMark, BasicShapes) {
  struct Case {
    std::string body;
    bool shape;
    Point first{};  // where the outline starts
  };
  // A rounded rectangle starts after its corner, at x + rx = 1 + 4 = 5. A radius of 50 is cut to
  // half the width, 10, and ry alone also serves as rx. Circles and ellipses start at their
  // rightmost point, 5 + 2 = 7, and an ellipse needs both radii. Points need two full pairs, so
  // three numbers draw nothing.
  for (auto& c : std::vector<Case>{
           {"<rect x=\"1\" y=\"2\" width=\"20\" height=\"10\" rx=\"4\"/>", true, {5, 2}},
           {"<rect width=\"20\" height=\"30\" rx=\"50\"/>", true, {10, 0}},
           {"<rect width=\"20\" height=\"10\" ry=\"3\"/>", true, {3, 0}},
           {"<rect x=\"2\" width=\"20\" height=\"10\"/>", true, {2, 0}},
           {"<rect width=\"20\"/>", false},
           {"<rect width=\"0\" height=\"5\"/>", false},
           {"<circle cx=\"5\" cy=\"5\" r=\"2\"/>", true, {7, 5}},
           {"<circle cx=\"5\" cy=\"5\"/>", false},
           {"<circle r=\"-1\"/>", false},
           {"<ellipse cx=\"5\" cy=\"5\" rx=\"3\" ry=\"2\"/>", true, {8, 5}},
           {"<ellipse cx=\"5\" cy=\"5\" rx=\"3\"/>", false},
           {"<ellipse ry=\"3\"/>", false},
           {"<polygon points=\"0,0 4,0 4,4\"/>", true, {0, 0}},
           {"<polyline points=\"0 0 4\"/>", false},
           {"<polyline points=\"1 2 4 4 9\"/>", true, {1, 2}},
           {"<path/>", false},
           {"<text>no</text>", false},
       }) {
    auto doc = VectorMark::parse(svg(c.body));
    // A document that yields no shape is no document at all, so a missing or zero size shows up as
    // a failed parse.
    EXPECT_EQ(doc.has_value(), c.shape) << c.body;
    if (!doc || !c.shape) continue;
    EXPECT_NEAR(firstPoint(doc->shapes[0]).x, c.first.x, 1e-9) << c.body;
    EXPECT_NEAR(firstPoint(doc->shapes[0]).y, c.first.y, 1e-9) << c.body;
  }
  // A polyline of five numbers is one line; the fifth is ignored; it stays open.
  auto line = onlyShape(svg("<polyline points=\"1 2 4 4 9\"/>"));
  ASSERT_TRUE(line);
  EXPECT_EQ(line->path.elements().size(), 2u);
  // Shapes inside definitions are drawn like any other; unknown elements pass their style down.
  auto defs = VectorMark::parse(
      svg("<defs><path d=\"M0 0H1V1Z\"/></defs><foo fill=\"#fff\"><path d=\"M0 0H1V1Z\"/></foo>"));
  ASSERT_TRUE(defs);
  ASSERT_EQ(defs->shapes.size(), 2u);
  EXPECT_EQ(defs->shapes[1].color, (Rgba{1, 1, 1, 1}));
  // A namespace prefix makes a name match nothing.
  EXPECT_FALSE(VectorMark::parse(svg("<svg:path d=\"M0 0H1V1Z\"/>")));
}

TEST(VectorMark, RefusesWhatIsNotAWellFormedSmallLogo) {
  std::string shape = "<path d=\"M0 0H1V1Z\"/>";
  // If expanded, b would be eight copies of the ten letters of a. The row that uses it must be
  // refused, while a doctype that declares no entities is accepted further down.
  std::string laughs = "<!DOCTYPE svg [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>";
  struct Case {
    std::string name;
    std::string document;
    bool read;
  };
  // This makes 5,000 nested groups around one path, which must still be read, so depth alone is no
  // reason to refuse. The 10,000 sibling paths below go over the element limit instead.
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "<g>";
  deep += shape;
  for (int i = 0; i < 5000; ++i) deep += "</g>";
  std::string many;
  for (int i = 0; i < 10'000; ++i) many += shape;
  // A shape read before an error does not save the document: broken, unclosed or trailing content
  // refuses the whole. The oversized rows pad valid data with spaces or a comment, so their length
  // is the only thing that can refuse them. In the reference row &#x23; stands for the # of #f00.
  for (auto& c : std::vector<Case>{
           {"shape then broken XML", svg(shape) + "<", false},
           {"unclosed", "<svg viewBox=\"0 0 1 1\">" + shape, false},
           {"mismatched", "<svg viewBox=\"0 0 1 1\">" + shape + "</g>", false},
           {"two roots", svg(shape) + svg(shape), false},
           {"text after the root", svg(shape) + "junk", false},
           {"duplicate attribute", "<svg viewBox=\"0 0 1 1\"><path d=\"M0 0H1V1Z\" d=\"M0 0H1V1Z\"/></svg>",
            false},
           {"declared entity", laughs + svg("<path fill=\"&b;\" d=\"M0 0H1V1Z\"/>"), false},
           {"external entity",
            "<!DOCTYPE svg [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>" + svg("<text>&x;</text>" + shape),
            false},
           {"undeclared entity in text", svg("<title>&nbsp;</title>" + shape), false},
           {"null character reference", svg("<path fill=\"&#0;\" d=\"M0 0H1V1Z\"/>"), false},
           {"empty", "", false},
           {"not XML", "\x89PNG\r\n", false},
           {"doctype without entities",
            "<?xml version=\"1.0\"?><!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
            "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">" +
                svg(shape),
            true},
           {"predefined and numeric references",
            svg("<path fill=\"&#x23;f00\" d=\"M0 0H1V1Z\"/><title>&lt;&amp;&#65;</title>"), true},
           {"comments and CDATA", svg("<!-- & --><![CDATA[ & ]]>" + shape), true},
           {"nesting within the element limit", svg(deep), true},
           {"too many elements", svg(many), false},
           {"path data too long", svg("<path d=\"M0 0H1V1Z" + std::string(70'000, ' ') + "\"/>"), false},
           {"points too long", svg("<polygon points=\"0 0 1 0 1 1" + std::string(70'000, ' ') + "\"/>"),
            false},
           {"too many bytes", svg(shape + "<!--" + std::string(600'000, 'x') + "-->"), false},
       }) {
    EXPECT_EQ(VectorMark::parse(c.document).has_value(), c.read) << c.name;
    // What is refused is not drawn either, not even in part.
    if (!c.read) {
      EXPECT_FALSE(VectorMark::render(c.document, 16)) << c.name;
    }
  }
  // The limits are the caller's to tighten.
  VectorMark::Limits strict;
  // With a limit of 2 the root and one path still pass, and a second path is refused.
  strict.maxElements = 2;
  EXPECT_TRUE(VectorMark::parse(svg(shape), strict));
  EXPECT_FALSE(VectorMark::parse(svg(shape + shape), strict));
}

// Premultiplied R, G, B, A of one pixel.
std::array<int, 4> pixel(const VectorMark::Image& image, int x, int y) {
  // Rows follow each other without padding, four bytes to a pixel: in an image 4 wide, (2, 2)
  // starts at byte (2 * 4 + 2) * 4 = 40. Nothing checks the range, so x and y must lie inside the
  // image.
  auto* p = &image.rgba[(std::size_t(y) * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

TEST(VectorMarkRender, RefusesNonPositiveSizes) {
  auto doc = svg("<path d=\"M0 0H24V24H0Z\"/>");
  // The size also has an upper bound: 100,000 pixels is refused just like 0 and -1.
  for (int pixels : {0, -1, 100'000}) EXPECT_FALSE(VectorMark::render(doc, pixels)) << pixels;
  auto image = VectorMark::render(doc, 8);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 8);
  EXPECT_EQ(image->rgba.size(), 8u * 8 * 4);
}

TEST(VectorMarkRender, FitsTheViewBoxCentredWithoutFlipping) {
  // 200 by 100 at 128 pixels: scale 0.64, drawn in rows 32 to 95; the bands above and below stay clear.
  auto wide =
      VectorMark::render(svg("<rect width=\"200\" height=\"100\" fill=\"#00f\"/>", "0 0 200 100"), 128);
  ASSERT_TRUE(wide);
  struct Row {
    int y;
    int alpha;
  };
  // The rows sit on both sides of each edge, 31 and 32, then 95 and 96, so a shift by one row
  // would fail. The edges fall on whole pixels, which is why alpha is exactly 0 or 255.
  for (auto r : {Row{0, 0}, Row{31, 0}, Row{32, 255}, Row{64, 255}, Row{95, 255}, Row{96, 0}, Row{127, 0}})
    EXPECT_EQ(pixel(*wide, 64, r.y)[3], r.alpha) << r.y;

  // An origin of (10, 10) maps to the top-left corner; a shape at the top of the box is at the top.
  auto shifted =
      VectorMark::render(svg("<rect x=\"10\" y=\"10\" width=\"2\" height=\"2\"/>", "10 10 20 20"), 20);
  ASSERT_TRUE(shifted);
  // A box of 20 units on 20 pixels gives one pixel per unit, so the square covers pixels 0 and 1
  // each way and (2, 2) is the first one outside. A flipped image would have it at the bottom.
  EXPECT_EQ(pixel(*shifted, 0, 0)[3], 255);
  EXPECT_EQ(pixel(*shifted, 1, 1)[3], 255);
  EXPECT_EQ(pixel(*shifted, 2, 2)[3], 0);
  EXPECT_EQ(pixel(*shifted, 19, 19)[3], 0);
}

TEST(VectorMarkRender, PremultipliedColoursComposedInOrder) {
  auto half = VectorMark::render(svg("<path fill=\"#ff0000\" fill-opacity=\"0.5\" d=\"M0 0H24V24H0Z\"/>"), 4);
  ASSERT_TRUE(half);
  auto p = pixel(*half, 2, 2);
  // Half of 255 is 127.5, so either rounding is accepted. Full red times that alpha equals the
  // alpha itself; a colour that was not premultiplied would read 255.
  EXPECT_NEAR(p[3], 128, 1);
  EXPECT_EQ(p[0], p[3]);
  EXPECT_EQ(p[1], 0);

  auto overlap = VectorMark::render(
      svg("<rect width=\"24\" height=\"24\" fill=\"#f00\"/><rect width=\"12\" height=\"24\" fill=\"#00f\"/>"),
      4);
  ASSERT_TRUE(overlap);
  // Each pixel spans 6 units, so the blue half, 12 units wide, covers columns 0 and 1. It comes
  // later in the document and hides the red there, while column 3 stays red.
  EXPECT_EQ(pixel(*overlap, 0, 2), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ(pixel(*overlap, 3, 2), (std::array<int, 4>{255, 0, 0, 255}));

  // Two contours in the same direction: the hole shows with even-odd, not with nonzero.
  std::string ring = "d=\"M0 0H24V24H0Z M8 8H16V16H8Z\"";
  auto evenOdd = VectorMark::render(svg("<path fill-rule=\"evenodd\" " + ring + "/>"), 24);
  auto nonzero = VectorMark::render(svg("<path " + ring + "/>"), 24);
  ASSERT_TRUE(evenOdd && nonzero);
  // The centre lies inside both contours, which wind the same way, so its count is 2: even, hence
  // a hole, but not zero, hence filled. The point (2, 2) lies in the outer contour only and is
  // filled.
  EXPECT_EQ(pixel(*evenOdd, 12, 12)[3], 0);
  EXPECT_EQ(pixel(*evenOdd, 2, 2)[3], 255);
  EXPECT_EQ(pixel(*nonzero, 12, 12)[3], 255);

  // The bitmap for the view layer holds the same premultiplied colour.
  auto bitmap = half->bitmap();
  // The bitmap packs a pixel into one 32-bit word, alpha in the top byte and red in the next.
  // Index 2 * 4 + 2 is the pixel (2, 2) of the image 4 wide, the same one `p` was read from.
  EXPECT_EQ(bitmap->pixels[2 * 4 + 2] >> 24, std::uint32_t(p[3]));
  EXPECT_EQ((bitmap->pixels[2 * 4 + 2] >> 16) & 0xFF, std::uint32_t(p[0]));
}

}  // namespace
}  // namespace quarro::app
