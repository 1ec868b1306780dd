// Shapes that fill, stroke and clip: rectangle, rounded rectangle, capsule and circle.
#pragma once

#include <vector>

#include "quarro/platform/ui/Color.hpp"

namespace quarro::platform::ui {

class View;

struct StrokeStyle {
  double lineWidth = 1;
  std::vector<double> dash;
};

struct Shape {
  enum class Kind { rectangle, roundedRectangle, capsule, circle };
  Kind kind = Kind::rectangle;
  double cornerRadius = 0;
  bool continuous = true;

  View fill(Color color) const;
  // A line centred on the outline.
  View stroke(Color color, StrokeStyle style = {}) const;
  // A line drawn inside the outline.
  View strokeBorder(Color color, double lineWidth = 1) const;
};

inline Shape Rectangle() {
  return {Shape::Kind::rectangle};
}
inline Shape RoundedRectangle(double radius, bool continuous = true) {
  return {Shape::Kind::roundedRectangle, radius, continuous};
}
inline Shape Capsule() {
  return {Shape::Kind::capsule};
}
inline Shape Circle() {
  return {Shape::Kind::circle};
}

}  // namespace quarro::platform::ui
