// Geometry values of the view layer: points, sizes, rectangles, insets, alignments and size proposals.
#pragma once

#include <algorithm>
#include <limits>
#include <optional>

namespace quarro::platform::ui {

// Holds the small value types that layout arithmetic works on. Rect stores an origin and extents
// and derives its far edges and centre on each call, Edges combines as bit flags, and ProposedSize
// turns into a Size once absent dimensions are filled in.
inline constexpr double infinity = std::numeric_limits<double>::infinity();

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Rect&) const = default;

  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  double midX() const { return x + width / 2; }
  double midY() const { return y + height / 2; }
  Size size() const { return {width, height}; }
  // Half-open: the near edges count and the far ones do not, so rects sharing an edge never both
  // claim a point on it. With x 0 and width 10, 0 is inside and 10 is not.
  bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
  // The margin comes off both sides, so width 100 with dx 10 becomes 80. Negative margins grow the
  // rect; margins beyond half an extent make that extent negative.
  Rect inset(double dx, double dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }
};

struct EdgeInsets {
  double top = 0;
  double leading = 0;
  double bottom = 0;
  double trailing = 0;
  bool operator==(const EdgeInsets&) const = default;
};

// Edge sets for per-edge padding.
enum class Edges : unsigned {
  top = 1,
  leading = 2,
  bottom = 4,
  trailing = 8,
  // Combined values are sums of the single bits: leading 2 + trailing 8 here, top 1 + bottom 4 for
  // vertical.
  horizontal = 10,
  vertical = 5,
  all = 15
};
constexpr Edges operator|(Edges a, Edges b) {
  return Edges(unsigned(a) | unsigned(b));
}
constexpr bool has(Edges set, Edges e) {
  // One shared bit is enough: top (1) against vertical (5) gives 1, hence true.
  return (unsigned(set) & unsigned(e)) != 0;
}

enum class Axis { horizontal, vertical };

enum class HAlign { leading, center, trailing };
enum class VAlign { top, center, bottom, firstTextBaseline };

struct Alignment {
  HAlign h = HAlign::center;
  VAlign v = VAlign::center;
  bool operator==(const Alignment&) const = default;

  static constexpr Alignment center() { return {}; }
  static constexpr Alignment leading() { return {HAlign::leading, VAlign::center}; }
  static constexpr Alignment trailing() { return {HAlign::trailing, VAlign::center}; }
  static constexpr Alignment top() { return {HAlign::center, VAlign::top}; }
  static constexpr Alignment bottom() { return {HAlign::center, VAlign::bottom}; }
  static constexpr Alignment topLeading() { return {HAlign::leading, VAlign::top}; }
  static constexpr Alignment topTrailing() { return {HAlign::trailing, VAlign::top}; }
  static constexpr Alignment bottomLeading() { return {HAlign::leading, VAlign::bottom}; }
  static constexpr Alignment bottomTrailing() { return {HAlign::trailing, VAlign::bottom}; }
};

// A point given in fractions of a view's size, for anchors.
struct UnitPoint {
  double x = 0.5;
  double y = 0.5;
};

// A parent's size offer: an absent dimension asks for the ideal size, infinity for the largest.
struct ProposedSize {
  std::optional<double> width;
  std::optional<double> height;
  bool operator==(const ProposedSize&) const = default;

  static ProposedSize unspecified() { return {}; }
  static ProposedSize zero() { return {0.0, 0.0}; }
  static ProposedSize infinite() { return {infinity, infinity}; }
  static ProposedSize of(Size s) { return {s.width, s.height}; }
  // Each dimension falls back separately: width 200 with no height gives 200 by 10. Infinity
  // counts as present and is returned unchanged.
  Size replacingUnspecified(double fallback = 10) const {
    return {width.value_or(fallback), height.value_or(fallback)};
  }
};

}  // namespace quarro::platform::ui
