/*
 * Frames content from the inside out: padding, full width, background, clipping and then the
 * outline, with colours from the environment's palette.
 */
#include "design/Card.hpp"
#include "design/TypeScale.hpp"

#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

View Card::body() const {
  // Holds a copy, since the reader can run after this Card is gone.
  return EnvironmentReader([card = *this](const Environment& env) {
    auto& p = palette(env);
    auto shape = RoundedRectangle(RadiusScale::card);
    return card.content.padding(card.padding)
        .fillWidth(Alignment::leading())
        .background(p.base200)
        .clipShape(shape)
        .overlay(shape.stroke(card.stroke.value_or(p.base300), StrokeStyle{card.strokeWidth}));
  });
}

}  // namespace quarro::app
