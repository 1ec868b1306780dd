// Reading workspace records: strict where the pages rely on a value, the machine sessions and what is written
// back.
#include <gtest/gtest.h>

#include "models/ActiveSession.hpp"
#include "models/JsonCodec.hpp"
#include "models/tests/RecordTestSupport.hpp"
#include "workspaces/Workstation.hpp"
#include "workspaces/WorkstationDetail.hpp"

namespace quarro::app {
namespace {

using json::decode;
using json::Json;
using testing_support::expectReads;

// The last value tells whether the text must decode. The name may be null, but the status may not.
// `storage_gb` takes a number with no fraction, so 40.0 passes while 40.5 and "40" fail. Unknown
// keys are skipped, and one bad nested entry fails the whole record.
TEST(WorkspaceRecords, StrictReading) {
  expectReads<Workstation>({
      {"id and status only", R"({"id":"w1","status":"running"})", true},
      {"null name", R"({"id":"w1","status":"running","name":null})", true},
      {"null status", R"({"id":"w1","status":null})", false},
      {"no id", R"({"status":"running"})", false},
      {"storage as text", R"({"id":"w","status":"s","storage_gb":"40"})", false},
      {"storage as whole float", R"({"id":"w","status":"s","storage_gb":40.0})", true},
      {"storage as fraction", R"({"id":"w","status":"s","storage_gb":40.5})", false},
      {"unknown keys", R"({"id":"w","status":"s","home_filesystem_gb":3,"home_usage_at":"x"})", true},
      {"org with numeric role", R"({"id":"w","status":"s","org":{"role":1}})", false},
      {"bad session entry", R"({"id":"w","status":"s","machine_sessions":{"m":{"device_id":3}}})", false},
      {"not an object", R"([1])", false},
  });
  // The runtime may be missing, but once present it must be complete: a phase is required, and six
  // ports with one left out refuse the whole detail.
  expectReads<WorkstationDetail>({
      {"workstation only", R"({"workstation":{"id":"w","status":"paused"}})", true},
      {"no workstation", R"({"runtime":{"phase":"x"}})", false},
      {"workstation without status", R"({"workstation":{"id":"w"}})", false},
      {"runtime without phase", R"({"workstation":{"id":"w","status":"s"},"runtime":{}})", false},
      {"ports missing one", R"({"workstation":{"id":"w","status":"s"},"runtime":{"phase":"p","ports":
          {"https":1,"http":2,"rtsp":3,"video_udp":4,"control_udp":5,"audio_udp":6}}})",
       false},
  });
}

TEST(WorkspaceRecords, FieldsAndSessions) {
  auto w = decode<Workstation>(
      R"({"id":"w1","status":"running","name":null,"machine_sessions":{},"org":{"id":"o","role":"Owner"}})");
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->name);
  ASSERT_TRUE(w->machineSessions);
  EXPECT_TRUE(w->machineSessions->empty());
  // The role is matched by exact spelling: "Owner" with a capital isn't taken for an owner and
  // reads as a member, who gets no workspace menu.
  EXPECT_EQ(w->org->role, OrgRole::member);
  // A missing key differs from an empty map: the first leaves no value, the second a value with no
  // entries.
  auto bare = decode<Workstation>(R"({"id":"w1","status":"running"})");
  EXPECT_FALSE(bare->machineSessions);

  auto held = decode<Workstation>(R"({"id":"w","status":"s","machine_sessions":{"gpu":{"claimed_at":"t"}}})");
  ASSERT_TRUE(held);
  // A session without a device id is accepted and reads as "".
  EXPECT_EQ(held->machineSessions->at("gpu"), (ActiveSession{"", "t", std::nullopt}));
}

TEST(WorkspaceRecords, WritingLeavesAbsentFieldsOut) {
  auto w = decode<Workstation>(R"({"id":"w1","status":"running","storage_gb":40})");
  Json out = json::encodeValue(*w);
  EXPECT_FALSE(out.contains("name"));
  EXPECT_EQ(out["storage_gb"], 40);
  // `device_id` is written even when empty, while the other two fields are left out.
  EXPECT_EQ(json::encodeValue(ActiveSession{}), Json::parse(R"({"device_id":""})"));
}

}  // namespace
}  // namespace quarro::app
