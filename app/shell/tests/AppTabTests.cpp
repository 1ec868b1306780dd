// The main window's pages: their names, and which the sidebar lists with and without an organization.
#include <gtest/gtest.h>

#include "shell/AppTab.hpp"

namespace quarro::app {
namespace {

using enum AppTab;

// Each tab goes to its raw name and back, and only the exact name counts: a capital "Workspace"
// and a trailing blank in "workspace " give no tab rather than the nearest one.
TEST(AppTab, RawValuesRoundTripExactly) {
  for (auto tab : allAppTabs) EXPECT_EQ(appTabFromRaw(rawValue(tab)), tab);
  EXPECT_EQ(title(snapshots), "Snapshots");
  EXPECT_EQ(symbolName(people), "person.2");
  for (auto raw : {"Workspace", "workspace ", "", "settingsx"}) EXPECT_FALSE(appTabFromRaw(raw)) << raw;
}

TEST(AppTab, ShownTabsFollowTheOrganization) {
  struct Case {
    bool noOrganization, hasOrgHeading;
    std::vector<AppTab> shown;
  };
  // The vectors are compared whole, so order matters too. Without an organization billing, people
  // and referrals are left out whatever the heading says; with one, the heading decides people
  // alone.
  for (const auto& c : {
           Case{true, false, {workspace, machines, snapshots, jobs, files, settings}},
           Case{true, true, {workspace, machines, snapshots, jobs, files, settings}},
           Case{false, false, {workspace, machines, snapshots, jobs, files, billing, referrals, settings}},
           Case{false,
                true,
                {workspace, machines, snapshots, jobs, files, billing, people, referrals, settings}},
       })
    EXPECT_EQ(shownTabs(c.noOrganization, c.hasOrgHeading), c.shown) << c.noOrganization << c.hasOrgHeading;
}

}  // namespace
}  // namespace quarro::app
