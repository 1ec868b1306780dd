// Keeps a caller's current-time value fresh while a view is on screen: set at once when the view appears,
// then at every tick of the timer it was first shown with (a later, different timer is ignored).
#pragma once

#include <memory>

#include "quarro/platform/ui/Binding.hpp"
#include "quarro/platform/ui/Publisher.hpp"
#include "quarro/platform/ui/ViewModifier.hpp"

namespace quarro::app {

struct Ticking {
  platform::ui::Binding<platform::ui::TimePoint> now;
  std::shared_ptr<platform::ui::AnyPublisher> timer;  // ticks carry their firing time

  operator platform::ui::ViewModifier() const;
};

}  // namespace quarro::app
