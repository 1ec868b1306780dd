// Shapes turned into views: filled, stroked along the outline, or stroked inside it.
#include "quarro/platform/ui/Shape.hpp"

#include "ViewNode.hpp"

namespace quarro::platform::ui {

View Shape::fill(Color color) const {
  return makeView(NodeKind::shape, ShapeData{*this, ShapeData::Paint::fill, color, {}});
}
View Shape::stroke(Color color, StrokeStyle style) const {
  return makeView(NodeKind::shape, ShapeData{*this, ShapeData::Paint::stroke, color, std::move(style)});
}
View Shape::strokeBorder(Color color, double lineWidth) const {
  return makeView(NodeKind::shape, ShapeData{*this, ShapeData::Paint::strokeBorder, color, {lineWidth, {}}});
}

}  // namespace quarro::platform::ui
