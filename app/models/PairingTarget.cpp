/*
 * Turns a resolution text into a width and height by splitting it at the multiplication marks, and
 * falls back to one fixed size whenever the result is not exactly two usable integers.
 */
#include "models/PairingTarget.hpp"

#include <limits>
#include <vector>

#include "models/HostInteger.hpp"

namespace quarro::app {

std::pair<int, int> PairingTarget::parseResolution(const std::optional<std::string>& text) {
  constexpr std::pair<int, int> fallback{1920, 1080};
  if (!text) return fallback;
  std::string lowered;
  for (char c : *text) lowered.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  std::vector<std::string> pieces;
  std::string piece;
  const std::string times = "\u00d7";
  for (std::size_t i = 0; i < lowered.size();) {
    if (lowered[i] == 'x' || lowered.compare(i, times.size(), times) == 0) {
      // Empty pieces are dropped, so "2560xx1440" still gives 2560 and 1440, while "2560x" leaves
      // one piece and falls back.
      if (!piece.empty()) pieces.push_back(std::move(piece));
      piece.clear();
      i += lowered[i] == 'x' ? 1 : times.size();
    } else {
      piece.push_back(lowered[i++]);
    }
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  if (pieces.size() != 2) return fallback;
  auto width = HostInteger::parse(pieces[0]);
  auto height = HostInteger::parse(pieces[1]);
  constexpr auto low = std::numeric_limits<int>::min();
  constexpr auto high = std::numeric_limits<int>::max();
  // The range is checked before the casts below, which would otherwise change a number too large
  // for int.
  if (!width || !height || *width < low || *width > high || *height < low || *height > high) return fallback;
  return {static_cast<int>(*width), static_cast<int>(*height)};
}

}  // namespace quarro::app
