// The card of every organization dialog: title, optional subtitle, the dialog's own entries, an optional
// error sentence, then "Cancel" and one primary button that is disabled while the input cannot be sent or
// the dialog's action runs.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "design/Palette.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct OrgDialogCard {
  std::string title;
  std::optional<std::string> subtitle;
  std::string primaryTitle;
  std::optional<ui::Color> primaryColor;  // the palette's primary when none
  bool primaryDisabled = false;
  bool busy = false;
  std::optional<std::string> error;
  std::function<void()> onCancel;
  std::function<void()> onPrimary;
  std::vector<ui::View> content;  // each an entry of the card's column

  ui::View body() const;
  operator ui::View() const { return body(); }
};

}  // namespace quarro::app
