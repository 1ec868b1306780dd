/*
 * Builds paths as a list of move, line, cubic and close elements, and composes the affine maps
 * applied to them. Quadratic curves, arcs and rounded shapes are reduced to these four, so code
 * that draws a path handles nothing else. Appending also tracks the current point, the subpath's
 * start and whether it is closed, from which ensureStart() adds a missing move.
 */
#include "design/VectorPath.hpp"

#include <cmath>
#include <numbers>
#include <optional>

namespace quarro::app {

using platform::ui::Point;
using platform::ui::Rect;

namespace {
// Control distance of a quarter ellipse drawn as one cubic curve.
constexpr double kappa = 0.5522847498307936;
}  // namespace

// A quarter turn takes (1, 0) to (0, 1), which looks clockwise with y growing downwards.
Affine Affine::rotation(double radians) {
  double c = std::cos(radians), s = std::sin(radians);
  return {c, s, -s, c, 0, 0};
}

// This map applies first, then n: doubling and then moving by 5 takes x = 1 to 7, while the other
// order gives 12.
Affine Affine::then(const Affine& n) const {
  return {n.a * a + n.c * b, n.b * a + n.d * b,          n.a * c + n.c * d,
          n.b * c + n.d * d, n.a * tx + n.c * ty + n.tx, n.b * tx + n.d * ty + n.ty};
}

void VectorPath::ensureStart() {
  // After a close the next segment starts a new subpath at the closed one's start.
  if (!hasCurrent_ || closed_) moveTo(hasCurrent_ ? start_ : Point{});
}

void VectorPath::moveTo(Point p) {
  elements_.push_back({Op::move, {p}});
  current_ = start_ = p;
  hasCurrent_ = true;
  closed_ = false;
}

void VectorPath::lineTo(Point p) {
  ensureStart();
  elements_.push_back({Op::line, {p}});
  current_ = p;
}

void VectorPath::cubicTo(Point c1, Point c2, Point p) {
  ensureStart();
  elements_.push_back({Op::cubic, {c1, c2, p}});
  current_ = p;
}

void VectorPath::quadTo(Point q, Point p) {
  ensureStart();
  // An exact conversion: each control point lies two thirds of the way from its end to q. From 0
  // through 3 to 6, they are 2 and 4.
  Point c1{current_.x + 2.0 / 3 * (q.x - current_.x), current_.y + 2.0 / 3 * (q.y - current_.y)};
  Point c2{p.x + 2.0 / 3 * (q.x - p.x), p.y + 2.0 / 3 * (q.y - p.y)};
  cubicTo(c1, c2, p);
}

void VectorPath::close() {
  if (!hasCurrent_ || closed_) return;
  elements_.push_back({Op::close, {}});
  current_ = start_;
  closed_ = true;
}

void VectorPath::unitArc(double start, double sweep, const Affine& map) {
  auto onCircle = [&](double t) { return map.apply({std::cos(t), std::sin(t)}); };
  auto first = onCircle(start);
  // Joins an open subpath with a line, unless the arc starts where the path already is.
  if (!hasCurrent_ || closed_)
    moveTo(first);
  else if (std::abs(first.x - current_.x) > 1e-9 || std::abs(first.y - current_.y) > 1e-9)
    lineTo(first);
  // At most a quarter turn per curve keeps the approximation within a fraction of a pixel.
  int pieces = std::max(1, int(std::ceil(std::abs(sweep) / (std::numbers::pi / 2) - 1e-9)));
  double step = sweep / pieces;
  // The control distance along the tangent; a quarter turn gives about 0.5523, matching kappa. It
  // turns negative with the sweep, so backward arcs work too.
  double k = 4.0 / 3 * std::tan(step / 4);
  for (int i = 0; i < pieces; ++i) {
    double t0 = start + step * i, t1 = t0 + step;
    Point c1 = map.apply({std::cos(t0) - k * std::sin(t0), std::sin(t0) + k * std::cos(t0)});
    Point c2 = map.apply({std::cos(t1) + k * std::sin(t1), std::sin(t1) - k * std::cos(t1)});
    cubicTo(c1, c2, onCircle(t1));
  }
}

void VectorPath::addRect(Rect r) {
  moveTo({r.x, r.y});
  lineTo({r.maxX(), r.y});
  lineTo({r.maxX(), r.maxY()});
  lineTo({r.x, r.maxY()});
  close();
}

// The corners must not exceed half the sides, or the straight edges would run backwards.
void VectorPath::addRoundedRect(Rect r, double cw, double ch) {
  double kx = cw * kappa, ky = ch * kappa;
  moveTo({r.x + cw, r.y});
  lineTo({r.maxX() - cw, r.y});
  cubicTo({r.maxX() - cw + kx, r.y}, {r.maxX(), r.y + ch - ky}, {r.maxX(), r.y + ch});
  lineTo({r.maxX(), r.maxY() - ch});
  cubicTo({r.maxX(), r.maxY() - ch + ky}, {r.maxX() - cw + kx, r.maxY()}, {r.maxX() - cw, r.maxY()});
  lineTo({r.x + cw, r.maxY()});
  cubicTo({r.x + cw - kx, r.maxY()}, {r.x, r.maxY() - ch + ky}, {r.x, r.maxY() - ch});
  lineTo({r.x, r.y + ch});
  cubicTo({r.x, r.y + ch - ky}, {r.x + cw - kx, r.y}, {r.x + cw, r.y});
  close();
}

void VectorPath::addEllipse(Rect r) {
  auto map = Affine::scale(r.width / 2, r.height / 2).then(Affine::translation(r.midX(), r.midY()));
  moveTo(map.apply({1, 0}));
  unitArc(0, 2 * std::numbers::pi, map);
  close();
}

std::optional<VectorPath> VectorPath::transformed(const Affine& map) const {
  VectorPath out = *this;
  for (auto& e : out.elements_) {
    int n = e.op == Op::cubic ? 3 : e.op == Op::close ? 0 : 1;
    for (int i = 0; i < n; ++i) {
      e.points[i] = map.apply(e.points[i]);
      // One point that overflows gives up the whole path.
      if (!std::isfinite(e.points[i].x) || !std::isfinite(e.points[i].y)) return std::nullopt;
    }
  }
  // Mapped as well, so that drawing can continue on the copy.
  out.current_ = map.apply(current_);
  out.start_ = map.apply(start_);
  return out;
}

}  // namespace quarro::app
