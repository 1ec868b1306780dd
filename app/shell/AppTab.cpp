/*
 * Holds the fixed facts about each page in one table and answers from it the questions of naming,
 * parsing, grouping and listing tabs.
 */
#include "shell/AppTab.hpp"

namespace quarro::app {

namespace {

struct TabFacts {
  std::string_view raw, title, symbol;
};

// Indexed by the enum's value, so the rows must stand in AppTab's order and a new tab needs its
// row in the same place.
constexpr std::array<TabFacts, 9> facts{{
    {"workspace", "Workspace", "display"},
    {"machines", "Machines", "cpu"},
    {"snapshots", "Snapshots", "square.stack.3d.up"},
    {"jobs", "Jobs", "terminal"},
    {"files", "Files", "folder"},
    {"billing", "Billing", "creditcard"},
    {"people", "People", "person.2"},
    {"referrals", "Referrals", "gift"},
    {"settings", "Settings", "gearshape"},
}};

const TabFacts& of(AppTab tab) {
  return facts[static_cast<std::size_t>(tab)];
}

}  // namespace

std::string_view rawValue(AppTab tab) {
  return of(tab).raw;
}
std::string_view title(AppTab tab) {
  return of(tab).title;
}
std::string_view symbolName(AppTab tab) {
  return of(tab).symbol;
}

std::optional<AppTab> appTabFromRaw(std::string_view raw) {
  for (auto tab : allAppTabs)
    if (rawValue(tab) == raw) return tab;
  return std::nullopt;
}

bool isWorkspacePage(AppTab tab) {
  // Relies on the five workspace pages coming first in the enum, with values 0 to 4.
  return static_cast<int>(tab) < 5;
}

std::vector<AppTab> shownTabs(bool noOrganization, bool hasOrgHeading) {
  std::vector<AppTab> shown;
  for (auto tab : allAppTabs) {
    // Without an organization six tabs remain and hasOrgHeading is ignored; otherwise only people
    // can be missing.
    if (noOrganization ? (isWorkspacePage(tab) || tab == AppTab::settings)
                       : (tab != AppTab::people || hasOrgHeading))
      shown.push_back(tab);
  }
  return shown;
}

}  // namespace quarro::app
