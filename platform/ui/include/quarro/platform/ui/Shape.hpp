// Shapes that fill, stroke and clip: rectangle, rounded rectangle, capsule and circle; fills of one colour or
// of a radial gradient.
#pragma once

#include <vector>

#include "quarro/platform/ui/Color.hpp"
#include "quarro/platform/ui/Geometry.hpp"

namespace quarro::platform::ui {

class View;

struct StrokeStyle {
  double lineWidth = 1;
  std::vector<double> dash;
};

struct GradientStop {
  Color color;
  double location = 0;  // 0 at the start radius, 1 at the end radius
};

// Colours spreading out in circles from `center` (a point of the filled frame): the first stop's colour up to
// `startRadius`, the last one's from `endRadius` on. A clear stop fades the colour of its neighbour rather
// than blending towards black.
struct RadialGradient {
  std::vector<GradientStop> stops;
  UnitPoint center{};
  double startRadius = 0;
  double endRadius = 100;

  // Evenly spread colours.
  static RadialGradient colors(std::vector<Color> colors, UnitPoint center, double startRadius,
                               double endRadius);
  // As a view it fills the space it is offered.
  operator View() const;
};

struct Shape {
  enum class Kind { rectangle, roundedRectangle, capsule, circle };
  Kind kind = Kind::rectangle;
  double cornerRadius = 0;
  bool continuous = true;

  View fill(Color color) const;
  View fill(const RadialGradient& gradient) const;
  // A line centred on the outline.
  View stroke(Color color, StrokeStyle style = {}) const;
  // A line drawn inside the outline.
  View strokeBorder(Color color, double lineWidth = 1) const;
  View strokeBorder(Color color, StrokeStyle style) const;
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
