// A rounded box of labelled figures side by side, separated by thin dividers (size, storage, data written).
// Texts are shown as given: the caller formats numbers and money.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct StatColumn {
  std::string label;
  std::optional<std::string> struck;  // an old value, struck through
  std::string value;
  std::optional<std::string> suffix;
  std::string id = nextId();  // unique, made with the column

  static std::string nextId();
};

struct StatBox {
  std::vector<StatColumn> columns;
  bool compact = false;
  bool bordered = true;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
