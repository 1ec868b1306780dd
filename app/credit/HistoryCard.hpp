// The billing page's history of top-ups and invoices, newest first: five rows at first, ten more per
// "Load more", and a "PDF" button on each row with a document.
#pragma once

#include <functional>
#include <vector>

#include "billing/HistoryRow.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct HistoryCard {
  std::vector<HistoryRow> rows;  // in the order shown
  std::function<void(const HistoryRow&)> onOpen;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
