// The features that show pages in quarro_appshots: one line per feature, FEATURE(Name) for the function
// addNameShots(ShotRegistry&, ShotFakes&) that pages/NameShots.cpp defines. Keep the list alphabetical.
#pragma once

#include "AppShots.hpp"

// clang-format off
#define QUARRO_APPSHOT_FEATURES(FEATURE) \
  FEATURE(Apps) \
  FEATURE(Billing) \
  FEATURE(Credit) \
  FEATURE(Design) \
  FEATURE(Files) \
  FEATURE(Jobs) \
  FEATURE(Machines) \
  FEATURE(Orgs) \
  FEATURE(Referrals) \
  FEATURE(Settings) \
  FEATURE(SettingsSheets) \
  FEATURE(Shell) \
  FEATURE(Streaming) \
  FEATURE(Update) \
  FEATURE(Workspaces) \
  /* end of the list */
// clang-format on

namespace quarro::testing::appshots {

#define QUARRO_APPSHOT_DECLARE(Name) void add##Name##Shots(ShotRegistry& shots, ShotFakes& fakes);
QUARRO_APPSHOT_FEATURES(QUARRO_APPSHOT_DECLARE)
#undef QUARRO_APPSHOT_DECLARE

}  // namespace quarro::testing::appshots
