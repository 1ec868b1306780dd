/*
 * Checks that the path carries the workspace id and version number exactly as given, minus sign
 * included.
 */
#include <gtest/gtest.h>

#include "workspaces/WorkspaceRequests.hpp"

namespace quarro::app {
namespace {

TEST(WorkspaceRequests, EnvironmentVersionPath) {
  EXPECT_EQ(environmentVersionPath("w", 3), "/v1/workspaces/w/environment/3");
  EXPECT_EQ(environmentVersionPath("w", -2), "/v1/workspaces/w/environment/-2");
}

}  // namespace
}  // namespace quarro::app
