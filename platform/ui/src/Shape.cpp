// Shapes turned into views: filled, stroked along the outline, or stroked inside it.
#include "quarro/platform/ui/Shape.hpp"

#include "ViewNode.hpp"

namespace quarro::platform::ui {

// Describes painted shapes as view nodes: each method puts the shape, a paint mode, a colour and a
// stroke style into a ShapeData, and nothing is drawn here. Gradients take the same path, with the
// gradient attached to a fill.
View Shape::fill(Color color) const {
  return makeView(NodeKind::shape, ShapeData{*this, ShapeData::Paint::fill, color, {}});
}
View Shape::stroke(Color color, StrokeStyle style) const {
  return makeView(NodeKind::shape, ShapeData{*this, ShapeData::Paint::stroke, color, std::move(style)});
}
View Shape::strokeBorder(Color color, double lineWidth) const {
  return makeView(NodeKind::shape, ShapeData{*this, ShapeData::Paint::strokeBorder, color, {lineWidth, {}}});
}
View Shape::strokeBorder(Color color, StrokeStyle style) const {
  return makeView(NodeKind::shape, ShapeData{*this, ShapeData::Paint::strokeBorder, color, std::move(style)});
}
View Shape::fill(const RadialGradient& gradient) const {
  // The flat colour stays clear because the gradient, held as a shared constant copy, supplies the
  // paint.
  ShapeData d{*this, ShapeData::Paint::fill, Color::clear(), {}};
  d.gradient = std::make_shared<const RadialGradient>(gradient);
  return makeView(NodeKind::shape, std::move(d));
}

RadialGradient RadialGradient::colors(std::vector<Color> colors, UnitPoint center, double startRadius,
                                      double endRadius) {
  RadialGradient g{{}, center, startRadius, endRadius};
  for (std::size_t i = 0; i < colors.size(); ++i)
    g.stops.push_back({colors[i], colors.size() > 1 ? double(i) / double(colors.size() - 1) : 0});
  return g;
}

RadialGradient::operator View() const {
  return Rectangle().fill(*this);
}

}  // namespace quarro::platform::ui
