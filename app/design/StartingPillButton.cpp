/*
 * Switches between two PillButton forms according to a hover flag held as component state. Pointer
 * events set the flag, and the next build reads it to choose the form.
 */
#include "design/StartingPillButton.hpp"

#include "design/PillButton.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

View StartingPillButton::body() const {
  return Component(
      [b = *this](BuildContext& ctx) {
        auto hovering = ctx.state(false);
        auto& p = palette(ctx.environment());
        // The values follow PillButton's field order, so a field added or moved there must be
        // matched here. The resting form has isLoading set, which disables it, so onCancel can run
        // only from the hovered form.
        PillButton pill = hovering.get()
                              ? PillButton{"Cancel",
                                           "xmark",
                                           PillButton::Kind::tintedOutline(p.error.opacity(0.6), p.error),
                                           false,
                                           std::nullopt,
                                           false,
                                           std::nullopt,
                                           b.onCancel}
                              : PillButton{b.title,      std::nullopt, PillButton::Kind::outline(),
                                           true,         std::nullopt, false,
                                           std::nullopt, b.onCancel};
        // The handler is attached outside the choice, so both forms report the pointer and the
        // flag can return to false.
        return View(pill).onHover([hovering](bool inside) { hovering.set(inside); });
      },
      "StartingPillButton");
}

}  // namespace quarro::app
