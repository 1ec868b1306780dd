// A full-width rounded row with one running meter: its label on the left, the amount and its rate on the
// right (the machines pages). Texts come formatted.
#pragma once

#include <string>

#include "design/Palette.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct MeterReading {
  std::string label;
  std::string amount;
  std::string rate;
};

struct MeterRow {
  MeterReading reading;
  ui::Color tint;     // of the label
  ui::Color surface;  // behind the row
  bool compact = false;

  ui::View body() const;
  operator ui::View() const { return body(); }
};

}  // namespace quarro::app
