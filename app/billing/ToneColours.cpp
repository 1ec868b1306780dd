/*
 * Maps a history row's tone to the palette's text, background and dot colours; neutral leaves the
 * switch and shares the muted colours with unlisted values.
 */
#include "billing/ToneColours.hpp"

namespace quarro::app {

ToneColours toneColours(const Palette& p, HistoryRow::Tone tone) {
  switch (tone) {
    case HistoryRow::Tone::success:
      return {p.success, p.runningBg, p.success};
    case HistoryRow::Tone::warning:
      return {p.warning, p.pausedBg, p.warning};
    case HistoryRow::Tone::error:
      return {p.error, p.deletingBg, p.error};
    case HistoryRow::Tone::neutral:
      break;
  }
  return {p.muted, p.base300, p.subtle};
}

}  // namespace quarro::app
