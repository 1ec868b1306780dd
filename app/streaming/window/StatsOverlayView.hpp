// The small panel of one second's statistics drawn over the stream's picture: picture, rates, times, the
// network figures and a one-word verdict on the stream's health. It keeps nothing: each snapshot builds it
// anew.
#pragma once

#include <string>
#include <vector>

#include "quarro/platform/ui/View.hpp"

#include "streaming/media/StreamStats.hpp"

namespace quarro::app {

struct StatsOverlayView {
  StreamStats stats;
  int targetFps = 60;
  // Every length of the panel (its width, padding, spacing, corner and type sizes) times this: below 1 only
  // in a window too small for the panel.
  double scale = 1;

  // The rows as shown, label and value, in order (the Audio row only with audio channels).
  std::vector<std::pair<std::string, std::string>> rows() const;
  // The verdict's colour: green for "OKAY", orange for "POOR", white otherwise.
  static platform::ui::Color verdictColor(const std::string& verdict);

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
