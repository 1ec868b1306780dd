// The small views the billing page shares with the credit cards it shows: a card's heading, a wrapping note,
// a coloured status chip and a bordered figure cell.
#pragma once

#include <optional>
#include <string>

#include "billing/HistoryRow.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct CreditCardHeading {
  std::string text;
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

struct CreditNote {
  std::string text;
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

struct StatusChip {
  std::string label;
  HistoryRow::Tone tone = HistoryRow::Tone::neutral;
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

struct BillingCell {
  std::string label;
  std::string value;
  std::optional<std::string> sub;
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
