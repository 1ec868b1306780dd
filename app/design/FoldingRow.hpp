// A row with a given spacing and vertical alignment holding the caller's content.
#pragma once

#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct FoldingRow {
  double spacing = 8;
  platform::ui::VAlign alignment = platform::ui::VAlign::center;
  platform::ui::View content;  // a Group's children become the row's items

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
