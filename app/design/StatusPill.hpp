// The status a workspace or machine shows, and the small capsule that shows it on cards: a symbol (or a
// spinner while boosting), a word, an optional detail, in one colour pair per status.
#pragma once

#include <optional>
#include <string>

#include "design/WorkstationStatus.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct StatusPill {
  WorkstationStatus status = WorkstationStatus::provisioning;
  std::optional<std::string> title;   // replaces the status's own word
  std::optional<std::string> detail;  // after the word and " · "
  bool boosting = false;              // spinner and boost colours, whatever the status

  // The word (or title), then " · " and the detail when there is one.
  std::string label() const;
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
