// A modifier defined outside the view layer (the design system's card, pill or field look): a function of the
// view it modifies, and, when it needs them, of the values of the environment where it stands (the app's
// theme, the appearance). `view.modifier(card())` applies one.
#pragma once

#include <functional>
#include <utility>

#include "quarro/platform/ui/Environment.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::platform::ui {

class ViewModifier {
 public:
  using Body = std::function<View(View content)>;
  using EnvironmentBody = std::function<View(View content, const Environment& environment)>;

  ViewModifier(Body body) : body_(std::move(body)) {}
  ViewModifier(EnvironmentBody body) : environmentBody_(std::move(body)) {}

  // The modified view; one that reads the environment is built where the view is placed.
  View apply(View content) const;

 private:
  Body body_;
  EnvironmentBody environmentBody_;
};

}  // namespace quarro::platform::ui
