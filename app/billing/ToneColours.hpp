// The colours of a status tone, shared by the chip and the auto-recharge panel's dot.
#pragma once

#include "billing/HistoryRow.hpp"
#include "design/Palette.hpp"

namespace quarro::app {

struct ToneColours {
  ui::Color chipText, chipBackground, dot;
};
ToneColours toneColours(const Palette& p, HistoryRow::Tone tone);

}  // namespace quarro::app
