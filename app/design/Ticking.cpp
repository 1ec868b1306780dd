/*
 * Wraps a view in a component that writes the time into the caller's binding, read from the clock
 * on appearing and taken from the tick afterwards.
 */
#include "design/Ticking.hpp"

#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

Ticking::operator ViewModifier() const {
  // Captures a copy, as the modifier can outlive the Ticking it came from.
  return ViewModifier([t = *this](View content) {
    return Component(
        [t, content](BuildContext& ctx) {
          // The timer of the first showing stays while the view does.
          auto timer = ctx.state<std::shared_ptr<AnyPublisher>>(t.timer).get();
          auto* clock = &ctx.clock();
          auto now = t.now;
          return content.onReceiveValue<TimePoint>(timer, [now](const TimePoint& fired) { now.set(fired); })
              .onAppear([now, clock] { now.set(clock->wallNow()); });
        },
        "Ticking");
  });
}

}  // namespace quarro::app
