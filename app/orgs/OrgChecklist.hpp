// Choosing over rows in an organization dialog: several (a checklist, with rows that can be locked ticked) or
// one (a radio list), and the tick box the checklist draws.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "quarro/platform/ui/Binding.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct OrgCheckRow {
  std::string id;  // unique in its list
  std::string title;
  std::optional<std::string> trailing;
  bool trailingMono = false;  // checklist only
  bool locked = false;        // checklist only: always ticked, never changed
  bool operator==(const OrgCheckRow&) const = default;
};

struct OrgCheckbox {
  bool checked = false;
  bool locked = false;
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

struct OrgChecklist {
  std::vector<OrgCheckRow> rows;
  // Ids of ticked rows; ids no row has are kept, and locked rows are not added.
  platform::ui::Binding<std::set<std::string>> selected;
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

struct OrgRadioList {
  std::vector<OrgCheckRow> rows;
  platform::ui::Binding<std::optional<std::string>> selected;
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
