// Reading organization records leniently: roles, people counts, invitations and who may use a workspace.
#include <gtest/gtest.h>

#include "models/JsonCodec.hpp"
#include "models/tests/RecordTestSupport.hpp"
#include "orgs/Org.hpp"
#include "orgs/OrgList.hpp"
#include "orgs/OrgPeople.hpp"
#include "orgs/WorkspacePeople.hpp"

namespace quarro::app {
namespace {

using json::decode;
using testing_support::expectReads;

// Decodes short JSON literals into the organization records and compares the resulting fields, so
// the defaults and the refusals stand side by side. An absent key and an unknown role word fall
// back to a default, while a value of the wrong JSON type makes the decode fail. The later blocks
// read nested lists, where the same rules hold for the entries inside.
TEST(OrgRecords, LenientReading) {
  auto org = decode<Org>("{}");
  ASSERT_TRUE(org);
  EXPECT_EQ(org->role, OrgRole::member);
  EXPECT_EQ(org->people, 1);
  EXPECT_EQ(org->workspaces, 0);
  // Null counts as absent and gives 1, but an explicit 0 is kept.
  EXPECT_EQ(decode<Org>(R"({"people":null})")->people, 1);
  EXPECT_EQ(decode<Org>(R"({"people":0})")->people, 0);
  EXPECT_EQ(decode<Org>(R"({"role":"admin"})")->role, OrgRole::member);
  EXPECT_EQ(decode<Org>(R"({"role":"owner"})")->role, OrgRole::owner);
  expectReads<Org>(
      {{"role as number", R"({"role":1})", false}, {"owners not a list", R"({"owners":{}})", false}});
  EXPECT_EQ(decode<OrgList>(R"({"default_org_id":null})")->defaultOrgId, "");

  auto people = decode<OrgPeople>(R"({"people":[{"role":"owner"},{"role":"owner","every_workspace":false},{}],
      "invitations":[{"created_at":"2025-01-02T03:04:05.123Z"},{"created_at":"2025-01-02T03:04:05+02:00"},
                     {"created_at":"soon"}]})");
  ASSERT_TRUE(people);
  EXPECT_TRUE(people->people[0].everyWorkspace);
  // An explicit every_workspace of false wins over the owner role in the flag, yet workspacesText
  // still goes by the role.
  EXPECT_FALSE(people->people[1].everyWorkspace);
  EXPECT_EQ(people->people[1].workspacesText(), "Every workspace");
  EXPECT_FALSE(people->people[2].everyWorkspace);
  EXPECT_EQ(people->people[2].workspacesText(), "Nothing shared yet");
  EXPECT_TRUE(people->invitations[0].createdAt);
  EXPECT_TRUE(people->invitations[1].createdAt);
  // Unreadable date text empties this one field and keeps the invitation, whereas a number in its
  // place fails the whole reply.
  EXPECT_FALSE(people->invitations[2].createdAt);
  EXPECT_EQ(people->invitations[2].state, "pending");
  EXPECT_EQ(people->invitations[2].invitedBy, PersonRef{});
  EXPECT_FALSE(decode<OrgPeople>(R"({"invitations":[{"created_at":5}]})"));

  auto rows = decode<WorkspacePeople>(R"({"owners":[{"sub":"a","has_access":true}]})");
  EXPECT_TRUE(rows->owners[0].hasAccess);
  EXPECT_TRUE(rows->members.empty());
}

}  // namespace
}  // namespace quarro::app
