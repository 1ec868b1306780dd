// The main window's pages in sidebar order: the five workspace pages, then the organization and account
// pages. The raw value names the page (and is what page reports carry).
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace quarro::app {

enum class AppTab { workspace, machines, snapshots, jobs, files, billing, people, referrals, settings };

inline constexpr std::array<AppTab, 9> allAppTabs{AppTab::workspace, AppTab::machines,  AppTab::snapshots,
                                                  AppTab::jobs,      AppTab::files,     AppTab::billing,
                                                  AppTab::people,    AppTab::referrals, AppTab::settings};

std::string_view rawValue(AppTab tab);
std::string_view title(AppTab tab);
std::string_view symbolName(AppTab tab);
// Exact, case-sensitive match; anything else is none.
std::optional<AppTab> appTabFromRaw(std::string_view raw);
// Workspace, machines, snapshots, jobs and files.
bool isWorkspacePage(AppTab tab);

// The pages the sidebar lists, in order.
std::vector<AppTab> shownTabs(bool noOrganization, bool hasOrgHeading);

}  // namespace quarro::app
