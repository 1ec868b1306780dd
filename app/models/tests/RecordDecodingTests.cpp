// Reading and writing of the orchestrator's records: strict, defaulted and tolerant styles.
#include <gtest/gtest.h>

#include <set>

#include "account/DeviceSession.hpp"
#include "apps/AppCatalog.hpp"
#include "billing/BillingOverview.hpp"
#include "billing/Spend.hpp"
#include "billing/WorkspaceBilling.hpp"
#include "jobs/Job.hpp"
#include "jobs/JobEmailSetting.hpp"
#include "models/Catalog.hpp"
#include "models/EnvList.hpp"
#include "models/JsonCodec.hpp"
#include "models/MachineList.hpp"
#include "models/Promotion.hpp"
#include "orgs/OrgList.hpp"
#include "orgs/OrgPeople.hpp"
#include "orgs/WorkspacePeople.hpp"
#include "settings/SSHKey.hpp"
#include "workspaces/WorkstationDetail.hpp"

namespace quarro::app {
namespace {

using json::decode;
using json::Json;

// One JSON text and whether the record reads it.
struct ReadCase {
  const char* name;
  const char* body;
  bool reads;
};

template <class T>
void expectReads(const std::vector<ReadCase>& cases) {
  for (const auto& c : cases) {
    auto r = decode<T>(c.body);
    EXPECT_EQ(r.has_value(), c.reads) << c.name << ": " << (r ? "" : r.error().message);
  }
}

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
  EXPECT_EQ(w->org->role, OrgRole::member);
  auto bare = decode<Workstation>(R"({"id":"w1","status":"running"})");
  EXPECT_FALSE(bare->machineSessions);

  auto held = decode<Workstation>(R"({"id":"w","status":"s","machine_sessions":{"gpu":{"claimed_at":"t"}}})");
  ASSERT_TRUE(held);
  EXPECT_EQ(held->machineSessions->at("gpu"), (ActiveSession{"", "t", std::nullopt}));
}

TEST(WorkspaceRecords, WritingLeavesAbsentFieldsOut) {
  auto w = decode<Workstation>(R"({"id":"w1","status":"running","storage_gb":40})");
  Json out = json::encodeValue(*w);
  EXPECT_FALSE(out.contains("name"));
  EXPECT_EQ(out["storage_gb"], 40);
  EXPECT_EQ(json::encodeValue(ActiveSession{}), Json::parse(R"({"device_id":""})"));
}

TEST(MachineRecords, DefaultsAndFailures) {
  auto m = decode<Machine>(R"({"id":"m1","name":null})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->name, "");
  EXPECT_EQ(m->storageGb, 0);
  EXPECT_FALSE(m->screenOn);
  EXPECT_FALSE(m->envVersion);
  expectReads<Machine>({{"no id", R"({"name":"a"})", false}});
  expectReads<MachineList>({
      {"empty", "{}", true},
      {"one bad machine", R"({"machines":[{"machine":{"id":"m","storage_gb":"40"}}]})", false},
      {"view without machine", R"({"machines":[{}]})", false},
  });
  auto list = decode<MachineList>("{}");
  EXPECT_EQ(list->limit, 0);
  EXPECT_EQ(list->currentEnv, 0);

  auto env = decode<EnvList>(R"({"versions":[{}]})");
  ASSERT_TRUE(env);
  EXPECT_FALSE(env->current);
  EXPECT_EQ(env->retention, 0);
  expectReads<EnvList>({{"bad version", R"({"versions":[{"completed":"yes"}]})", false}});
  expectReads<Promotion>(
      {{"no version", R"({"note":"n"})", false}, {"version only", R"({"version":3})", true}});
}

TEST(MachineRecords, SpendUnitsAreStrictInsideALenientSpend) {
  auto spend = decode<Spend>("{}");
  ASSERT_TRUE(spend);
  EXPECT_FALSE(spend->capCents);
  EXPECT_FALSE(spend->capFixed);
  const char* unit =
      R"({"kind":"machine","size_id":"s","compute_hourly_cents":1,"storage_hourly_cents":2,"hourly_cents":3)";
  expectReads<Spend>({
      {"unit without running", (std::string(R"({"units":[)") + unit + "}]}").c_str(), false},
  });
  auto named = decode<SpendUnit>(std::string(unit) + R"(,"running":true,"name":""})");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->id(), "machine/");
  auto unnamed = decode<SpendUnit>(std::string(unit) + R"(,"running":true})");
  EXPECT_EQ(unnamed->id(), "machine/s");
}

TEST(MachineRecords, EnvStateValues) {
  MachineView v;
  EXPECT_EQ(v.envStateValue(), MachineEnvState::current);
  for (auto [text, expected] : std::vector<std::pair<std::string, std::optional<MachineEnvState>>>{
           {"", MachineEnvState::current},
           {"stale", MachineEnvState::stale},
           {"diverged", MachineEnvState::diverged},
           {"Stale", std::nullopt},
           {"other", std::nullopt}}) {
    v.envState = text;
    EXPECT_EQ(v.envStateValue(), expected) << text;
  }
}

TEST(CatalogRecords, DefaultsAndQueries) {
  auto c = decode<Catalog>(R"({"base":{"id":"base"}})");
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->sizes.empty());
  EXPECT_EQ(c->storageCentsPerGbMonth, 15.0);
  EXPECT_EQ(c->egressCentsPerGb, 10.0);
  EXPECT_EQ(c->sharedCentsPerGbMonth, 11.0);
  EXPECT_EQ(c->sharedIaDays, 14);
  EXPECT_EQ(c->minDiskGb, 64);
  EXPECT_EQ(c->streamQualityDefault, "1080p60");
  EXPECT_FALSE(c->workspaceAlwaysOn);
  EXPECT_TRUE(c->base.available);
  EXPECT_EQ(c->base.gpu, "");
  expectReads<Catalog>({
      {"no base", "{}", false},
      {"quality without short label",
       R"({"base":{"id":"b"},"stream_qualities":[{"id":"q","label":"l","bitrate_label":"b","price_cents_per_stream_hour":1}]})",
       false},
  });

  auto q = decode<Catalog>(R"({"base":{"id":"a"},"sizes":[
      {"id":"a","vram_mb":24576,"hourly_cents":50},{"id":"b","vram_mb":8192,"hourly_cents":10},
      {"id":"c","vram_mb":24576,"hourly_cents":50},{"id":"d","vram_mb":49152}]})");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->vramLevels(), (std::vector<std::int64_t>{24576, 8192, 49152}));
  EXPECT_EQ(q->sizesForVram(24576).size(), 2u);
  EXPECT_EQ(q->cheapest(24576)->id, "a");
  EXPECT_FALSE(q->cheapest(1));
  EXPECT_EQ(q->size("a")->hourlyCents, 0) << "the base wins over a size with its id";
  EXPECT_EQ(q->size("c")->id, "c");
  EXPECT_FALSE(q->size(std::nullopt));
  Json written = json::encodeValue(q->base);
  EXPECT_FALSE(written.contains("ram_mb"));
  EXPECT_TRUE(written.contains("available"));
}

TEST(BillingRecords, TolerantDefaults) {
  auto o = decode<BillingOverview>("{}");
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->configured);
  EXPECT_FALSE(o->paymentMethod);
  EXPECT_FALSE(o->usage);
  EXPECT_TRUE(o->invoices.empty());
  EXPECT_FALSE(o->spendCap);
  EXPECT_EQ(o->creditBalanceCents, 0);
  EXPECT_FALSE(o->org);
  EXPECT_EQ(*decode<SpendCap>("{}"), SpendCap{});
  EXPECT_TRUE(decode<BillingOverview>(R"({"invoices":null})")->invoices.empty());
  expectReads<BillingOverview>({
      {"balance as text", R"({"credit_balance_cents":"5"})", false},
      {"invoice amount not whole", R"({"invoices":[{"amount_due":1.5}]})", false},
      {"org role as number", R"({"org":{"role":2}})", false},
  });

  auto pm = decode<PaymentMethod>("{}");
  EXPECT_EQ(pm->brand, "Card");
  EXPECT_EQ(json::encodeValue(*pm)["brand"], "Card");

  auto inv = decode<Invoice>("{}");
  EXPECT_EQ(inv->status, "draft");
  EXPECT_EQ(inv->id.size(), 36u);
  EXPECT_NE(inv->id, decode<Invoice>("{}")->id) << "each reading makes its own identifier";

  auto device = decode<DeviceSession>("{}");
  EXPECT_EQ(device->label, "Unknown device");
  EXPECT_FALSE(device->current);
  auto key = decode<SSHKey>(R"({"id":"k"})");
  EXPECT_EQ(key->id, "k");
  EXPECT_EQ(key->label, "");
  EXPECT_FALSE(key->createdAt);
}

TEST(BillingRecords, JobEmailSetting) {
  EXPECT_EQ(JobEmailSetting::fromRaw("failures")->value, JobEmailSetting::failures);
  EXPECT_FALSE(JobEmailSetting::fromRaw("Long"));
  EXPECT_FALSE(JobEmailSetting::fromRaw("weekly"));
  EXPECT_FALSE(decode<JobEmailSetting>(R"("weekly")"));
  EXPECT_EQ(decode<JobEmailSetting>(R"("none")")->rawValue(), "none");
}

TEST(JobRecords, EndOfAJobIsRead) {
  auto ended =
      decode<Job>(R"({"id":"j1","machine_id":"m1","machine_name":"gpu","command":"make","status":"failed",)"
                  R"("exit_code":255,"running_seconds":5400,"reason":"out of memory"})");
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->exitCode, 255);
  EXPECT_EQ(ended->runningSeconds, 5400);
  EXPECT_EQ(ended->reason, "out of memory");
  auto running = decode<Job>(R"({"id":"j2","machine_id":"m1","command":"make","status":"running"})");
  ASSERT_TRUE(running);
  EXPECT_FALSE(running->exitCode);
  EXPECT_FALSE(running->reason);
  EXPECT_EQ(running->runningSeconds, 0);
}

TEST(OrgRecords, LenientReading) {
  auto org = decode<Org>("{}");
  ASSERT_TRUE(org);
  EXPECT_EQ(org->role, OrgRole::member);
  EXPECT_EQ(org->people, 1);
  EXPECT_EQ(org->workspaces, 0);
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
  EXPECT_FALSE(people->people[1].everyWorkspace);
  EXPECT_EQ(people->people[1].workspacesText(), "Every workspace");
  EXPECT_FALSE(people->people[2].everyWorkspace);
  EXPECT_EQ(people->people[2].workspacesText(), "Nothing shared yet");
  EXPECT_TRUE(people->invitations[0].createdAt);
  EXPECT_TRUE(people->invitations[1].createdAt);
  EXPECT_FALSE(people->invitations[2].createdAt);
  EXPECT_EQ(people->invitations[2].state, "pending");
  EXPECT_EQ(people->invitations[2].invitedBy, PersonRef{});
  EXPECT_FALSE(decode<OrgPeople>(R"({"invitations":[{"created_at":5}]})"));

  auto rows = decode<WorkspacePeople>(R"({"owners":[{"sub":"a","has_access":true}]})");
  EXPECT_TRUE(rows->owners[0].hasAccess);
  EXPECT_TRUE(rows->members.empty());
}

TEST(OrgRecords, BillingOrgCardPeople) {
  auto absent = decode<BillingOrg>(R"({"card_holder":null})");
  EXPECT_FALSE(absent->cardHolder);
  EXPECT_FALSE(json::encodeValue(*absent).contains("card_holder"));
  auto empty = decode<BillingOrg>(R"({"card_holder":{}})");
  ASSERT_TRUE(empty->cardHolder);
  EXPECT_EQ(json::encodeValue(*empty)["card_holder"], Json::parse(R"({"sub":"","name":"","email":""})"));
  EXPECT_EQ(json::encodeValue(*empty)["role"], "member");
}

// Arrays or objects nested `depth` deep under the key "a" of an object.
std::string nestedUnderA(std::size_t depth) {
  return R"({"a":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

TEST(JsonReading, DeepNestingIsRefusedNotACrash) {
  // Records that keep the answer whole copy it; a reply nested this deep used to overflow the stack.
  EXPECT_FALSE(decode<WorkspaceBilling>(nestedUnderA(200'000)));
  EXPECT_FALSE(decode<AppCatalog>(nestedUnderA(200'000)));
  EXPECT_TRUE(json::parse(nestedUnderA(200'000)).is_discarded());
  EXPECT_TRUE(decode<WorkspaceBilling>(nestedUnderA(json::kMaxNesting - 1)));
  EXPECT_FALSE(decode<WorkspaceBilling>(nestedUnderA(json::kMaxNesting)));
  // Brackets inside texts are no nesting.
  EXPECT_TRUE(decode<WorkspaceBilling>(R"({"a":"\")" + std::string(2'000, '[') + R"("})"));
}

TEST(JsonWriting, TextThatIsNotUtf8CannotBeWritten) {
  EXPECT_FALSE(json::write(Json{{"name", std::string("\xff\xfe")}}));
  EXPECT_EQ(*json::write(Json{{"a", 1}}), R"({"a":1})");
}

}  // namespace
}  // namespace quarro::app
