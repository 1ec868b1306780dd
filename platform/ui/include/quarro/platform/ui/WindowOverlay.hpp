// An in-window overlay over the whole window, wherever in the window it is presented from: its content fills
// the window and draws its own dim, and it takes every click and key while shown.
#pragma once

#include <functional>

#include "quarro/platform/ui/Binding.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::platform::ui {

View windowOverlay(const View& presenter, Binding<bool> isPresented, std::function<View()> content);

}  // namespace quarro::platform::ui
