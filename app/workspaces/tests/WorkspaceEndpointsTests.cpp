#include <gtest/gtest.h>

#include "workspaces/WorkspaceEndpoints.hpp"
#include "workspaces/tests/WorkspacesTestSupport.hpp"

namespace quarro::app {
namespace {

using namespace workspaces_testing;
using testing::Reply;

const testing::Headers kJson{{"Content-Type", "application/json"}};

// `count` workspaces in the list's form, each with a long name so a few hundred pass the size above which
// the list is decoded on a thread of its own.
std::string listOf(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i) out += ",";
    out += workspace("w" + std::to_string(i), "paused", R"("region":")" + std::string(200, 'r') + "\"");
  }
  return out;
}

TEST(WorkspaceEndpoints, TheListIsDecodedWholeAndInOrderWhateverItsSize) {
  struct Case {
    const char* what;
    int workspaces;
    bool damaged;
  };
  const Case cases[] = {
      {"a few workspaces", 3, false},
      {"a thousand, decoded aside", 1000, false},
      {"a damaged thousand is a decoding failure", 1000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WorkspacesHarness h;
    std::string body = R"({"can_provision":false,"workstations":[)" + listOf(c.workspaces) + "]}";
    if (c.damaged) body.resize(body.size() - 2);
    h.us.route("GET", "/v1/workstations", Reply{200, kJson, body});
    auto services = h.services();
    auto client = services.clients.client(h.session, std::nullopt);
    auto list = h.run(workspace_api::workstations(client));
    if (c.damaged) {
      EXPECT_FALSE(list);
      continue;
    }
    ASSERT_TRUE(list);
    ASSERT_EQ(list->workstations.size(), std::size_t(c.workspaces));
    for (int i = 0; i < c.workspaces; ++i)
      ASSERT_EQ(list->workstations[std::size_t(i)].id, "w" + std::to_string(i));
    EXPECT_FALSE(list->canProvision);
  }
}

}  // namespace
}  // namespace quarro::app
