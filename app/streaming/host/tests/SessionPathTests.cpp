/*
 * Checks that sessionPath takes the machine route when a machine name is given and the workstation
 * route otherwise, percent-encoding either value into a single path segment.
 */
#include <gtest/gtest.h>

#include "streaming/host/SessionEndpoints.hpp"

namespace quarro::app {
namespace {

using session_api::sessionPath;

TEST(SessionPath, WorkspaceOrMachine) {
  EXPECT_EQ(sessionPath("w1", std::nullopt), "/v1/workstations/w1/session");
  // An empty machine name counts as no machine.
  EXPECT_EQ(sessionPath("w1", ""), "/v1/workstations/w1/session");
  EXPECT_EQ(sessionPath("w1", "gpu 1"), "/v1/workspaces/w1/machines/gpu%201/session");
  // A name or id can never reach another resource.
  EXPECT_EQ(sessionPath("w1", "../x"), "/v1/workspaces/w1/machines/..%2Fx/session");
  EXPECT_EQ(sessionPath("../admin", std::nullopt), "/v1/workstations/..%2Fadmin/session");
}

}  // namespace
}  // namespace quarro::app
