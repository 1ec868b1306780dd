// A model with one published flag, for views that come and go in a test.
#pragma once

#include "quarro/platform/ui/Published.hpp"

namespace quarro::platform::ui {

class Shown : public ObservableObject {
 public:
  Published<bool> value{*this, false};
};

}  // namespace quarro::platform::ui
