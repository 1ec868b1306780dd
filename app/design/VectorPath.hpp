// The filled outline of one logo shape: moves, lines, cubic curves and closes, in one coordinate space, and
// the affine maps that carry it from an element's own coordinates into the view box.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "quarro/platform/ui/Geometry.hpp"

namespace quarro::app {

// x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  bool operator==(const Affine&) const = default;

  static Affine translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static Affine scale(double x, double y) { return {x, 0, 0, y, 0, 0}; }
  static Affine rotation(double radians);
  platform::ui::Point apply(platform::ui::Point p) const {
    return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty};
  }
  // This map first, then `next`.
  Affine then(const Affine& next) const;
};

class VectorPath {
 public:
  enum class Op { move, line, cubic, close };
  // A move or line uses points[0]; a cubic its two controls and its end point, in that order.
  struct Element {
    Op op;
    std::array<platform::ui::Point, 3> points{};
    bool operator==(const Element&) const = default;
  };

  void moveTo(platform::ui::Point p);
  // A line, curve or arc without a current point starts from the origin.
  void lineTo(platform::ui::Point p);
  void cubicTo(platform::ui::Point c1, platform::ui::Point c2, platform::ui::Point p);
  void quadTo(platform::ui::Point control, platform::ui::Point p);
  void close();
  // The arc of the unit circle from `start` to `start + sweep` (radians; negative turns the other way),
  // mapped by `map`; joined to the current point by a line.
  void unitArc(double start, double sweep, const Affine& map);

  void addRect(platform::ui::Rect r);
  void addRoundedRect(platform::ui::Rect r, double cornerWidth, double cornerHeight);
  void addEllipse(platform::ui::Rect r);

  bool empty() const { return elements_.empty(); }
  const std::vector<Element>& elements() const { return elements_; }
  // Every point mapped; nothing when a mapped coordinate is not finite.
  std::optional<VectorPath> transformed(const Affine& map) const;

 private:
  void ensureStart();
  std::vector<Element> elements_;
  platform::ui::Point current_{};
  platform::ui::Point start_{};
  bool hasCurrent_ = false;
  bool closed_ = false;
};

}  // namespace quarro::app
