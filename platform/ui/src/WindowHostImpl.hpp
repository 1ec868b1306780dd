// The parts of one window host: shared state, layout, reconciliation and input, and the build that ties
// them together.
#pragma once

#include "GradientFill.hpp"
#include "InputRouter.hpp"
#include "LayoutEngine.hpp"
#include "Reconciler.hpp"
#include "WindowState.hpp"

namespace quarro::platform::ui {

struct WindowHost::Impl {
  Impl(boost::asio::any_io_executor executor, dispatch::Clock& clock, std::function<View()> root);

  // Builds the views again, lays out the page and the layers, then runs the effects of the change.
  void rebuild();
  void layout();
  void layoutRoot();

  WindowState state;
  std::function<View()> rootFn;
  int rebuilds = 0;
  Reconciler reconciler;
  InputRouter input;
  LayoutEngine engine;
  GradientCache gradients;
};

}  // namespace quarro::platform::ui
