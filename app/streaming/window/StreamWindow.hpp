// Ties a screen to its connect flow's stream window: whenever the coordinator starts presenting, the
// controller opens the window on the coordinator's stream (following the stream's picture size); when it
// stops, the window closes. The user closing the window, its Cancel and Close buttons and the host's quit
// and end shortcuts all disconnect with the reason "user".
#pragma once

#include "quarro/platform/ui/View.hpp"

#include "streaming/connect/ConnectCoordinator.hpp"
#include "streaming/window/StreamWindowController.hpp"

namespace quarro::app {

// `content` with the window tied to it; both objects must outlive the view.
platform::ui::View streamWindow(platform::ui::View content, ConnectCoordinator& coordinator,
                                StreamWindowController& controller);

// What a change of `presenting` does (the modifier runs it).
void applyPresenting(bool presenting, ConnectCoordinator& coordinator, StreamWindowController& controller);

}  // namespace quarro::app
