// The title block at the top of a page, alone or in a row with the page's action on the right.
#pragma once

#include <string>

#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct PageHeader {
  std::string title;
  std::string subtitle;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

struct PageHeaderRow {
  std::string title;
  std::string subtitle;
  platform::ui::View action;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
