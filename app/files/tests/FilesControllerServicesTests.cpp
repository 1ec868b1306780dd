// The app's list read for the files controller against the fake orchestrator: the listed workspaces as cards,
// and nothing (so nothing changes) when the read fails.
#include <gtest/gtest.h>

#include "files/FilesController.hpp"
#include "workspaces/tests/WorkspacesTestSupport.hpp"

namespace quarro::app {
namespace {

using platform::dispatch::Async;
using quarro::testing::Reply;
using workspaces_testing::WorkspacesHarness;

TEST(FilesControllerServices, ListReadGivesCardsOrNothing) {
  WorkspacesHarness h;
  auto services = FilesController::standardServices([] { return true; }, h.services().clients);
  h.list(workspaces_testing::workspace("ws-1", "running") + "," +
         workspaces_testing::workspace("ws-2", "paused"));
  std::optional<FilesController::Cards> cards;
  h.run([&]() -> Async<void> { cards = co_await services.listWorkstations(h.session); }());
  ASSERT_TRUE(cards);
  ASSERT_EQ(cards->size(), 2u);
  EXPECT_EQ((*cards)[0].id, "ws-1");
  EXPECT_EQ((*cards)[0].status, WorkstationStatus::running);
  EXPECT_EQ((*cards)[1].status, WorkstationStatus::paused);

  h.us.route("GET", "/v1/workstations", Reply{500, {}, "down"});
  h.run([&]() -> Async<void> { cards = co_await services.listWorkstations(h.session); }());
  EXPECT_FALSE(cards);
}

}  // namespace
}  // namespace quarro::app
