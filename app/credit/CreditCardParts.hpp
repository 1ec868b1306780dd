// The frame, button and divider of the billing page's cards, as the credit cards draw them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "billing/HistoryRow.hpp"
#include "design/Palette.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app::credit_parts {

// A card: its children 16 apart on base200, radius 16, a base300 border.
platform::ui::View card(const Palette& p, std::vector<platform::ui::View> children);
// The card's plain button: the title on base100 in a bordered rounded rectangle; `help` is its tooltip.
platform::ui::View cardButton(const Palette& p, std::string title, std::string help,
                              std::function<void()> action);
// A 1-point base300 line across the width.
platform::ui::View rowDivider(const Palette& p);

struct ToneColours {
  ui::Color chipText, chipBackground, dot;
};
ToneColours toneColours(const Palette& p, HistoryRow::Tone tone);

}  // namespace quarro::app::credit_parts
