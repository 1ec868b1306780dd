#include "orgs/DimmedOverlay.hpp"

#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

View DimmedOverlay::body() const {
  auto dismiss = onDismiss;
  // The dim takes every click that misses the card, the 20-point margin included; the card's own surface
  // takes the clicks on it, so they never reach the dim.
  auto dim = Rectangle().fill(Color::black().opacity(0.45)).fill().onTapGesture(dismiss);
  return ZStack(Alignment::center(), dim, content.padding(20)).onExitCommand(dismiss);
}

View withDimmedOverlay(View page, bool shown, std::function<void()> onDismiss,
                       std::function<View()> content) {
  if (!shown) return ZStack(Alignment::center(), std::move(page));
  return ZStack(Alignment::center(), std::move(page), DimmedOverlay{std::move(onDismiss), content()}.body());
}

}  // namespace quarro::app
