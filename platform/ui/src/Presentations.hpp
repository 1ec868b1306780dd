// The layers above a window's page: sheets, alerts and confirmation dialogs, popovers, modal overlays and the
// open menu, each built as views and laid out where its kind stands.
#pragma once

#include <vector>

#include "LayoutEngine.hpp"
#include "Reconciler.hpp"
#include "WindowState.hpp"

namespace quarro::platform::ui {

// Builds the layers for the presentations the page build found, then the open menu; each is laid out at once.
void buildLayers(WindowState& window, Reconciler& reconciler, LayoutEngine& engine);
void layoutLayer(WindowState& window, LayoutEngine& engine, Layer& layer);
// The actions of a menu in order, sections opened up (what the highlight of an open menu counts).
void actionableItems(const std::vector<MenuItem>& items, std::vector<const MenuItem*>& out);
// Closes the open menu, then runs the chosen item's action.
void chooseMenuAction(WindowState& window, std::function<void()> action);
// The button an alert gives Return to: the first plain one, or the only one there is (-1 when none).
int defaultAlertButton(const std::vector<AlertButton>& buttons);

}  // namespace quarro::platform::ui
