#include "orgs/DimmedOverlay.hpp"

#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/WindowOverlay.hpp"

namespace quarro::app {

using namespace platform::ui;

View DimmedOverlay::body() const {
  auto dismiss = onDismiss;
  // The dim takes every click that misses the card, the 20-point margin included; the card's own surface
  // takes the clicks on it, so they never reach the dim.
  auto dim = Rectangle().fill(Color::black().opacity(0.45)).fill().onTapGesture(dismiss);
  return ZStack(Alignment::center(), dim, content.padding(20)).onExitCommand(dismiss);
}

// Over the whole window, whichever view presents it, so nothing beside the page (the sidebar) takes a click
// while the dialog shows.
View withDimmedOverlay(View page, bool shown, std::function<void()> onDismiss,
                       std::function<View()> content) {
  auto presented = Binding<bool>([shown] { return shown; },
                                 [onDismiss](bool on) {
                                   if (!on && onDismiss) onDismiss();
                                 });
  return windowOverlay(ZStack(Alignment::center(), std::move(page)), presented, [onDismiss, content] {
    return DimmedOverlay{onDismiss, content()}.body();
  });
}

}  // namespace quarro::app
