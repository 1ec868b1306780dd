// Sizes and proposals read along a stack's axis or across it, so one rule serves both stack directions, and
// where a child sits in the room it is given.
#pragma once

#include <optional>

#include "quarro/platform/ui/Geometry.hpp"

namespace quarro::platform::ui {

// Stacks and grids space their children by this much unless told otherwise.
inline constexpr double defaultSpacing = 8;

inline double along(Size s, Axis a) {
  return a == Axis::horizontal ? s.width : s.height;
}
inline double across(Size s, Axis a) {
  return a == Axis::horizontal ? s.height : s.width;
}
inline std::optional<double> along(ProposedSize p, Axis a) {
  return a == Axis::horizontal ? p.width : p.height;
}
inline std::optional<double> across(ProposedSize p, Axis a) {
  return a == Axis::horizontal ? p.height : p.width;
}
inline ProposedSize make(Axis a, std::optional<double> main, std::optional<double> cross) {
  return a == Axis::horizontal ? ProposedSize{main, cross} : ProposedSize{cross, main};
}
inline Size makeSize(Axis a, double main, double cross) {
  return a == Axis::horizontal ? Size{main, cross} : Size{cross, main};
}

// Where a child of `child` size sits inside `bounds` (a baseline counts as the top).
inline Point aligned(Rect bounds, Size child, Alignment a) {
  double x = bounds.x, y = bounds.y;
  if (a.h == HAlign::center) x += (bounds.width - child.width) / 2;
  if (a.h == HAlign::trailing) x += bounds.width - child.width;
  if (a.v == VAlign::center) y += (bounds.height - child.height) / 2;
  if (a.v == VAlign::bottom) y += bounds.height - child.height;
  return {x, y};
}

}  // namespace quarro::platform::ui
