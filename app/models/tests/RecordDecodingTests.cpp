// Reading and writing of the orchestrator's records: strict, defaulted and tolerant styles.
#include <gtest/gtest.h>

#include <set>

#include "models/Catalog.hpp"
#include "models/EnvList.hpp"
#include "models/JsonCodec.hpp"
#include "models/MachineList.hpp"
#include "models/Promotion.hpp"
#include "models/tests/RecordTestSupport.hpp"

namespace quarro::app {
namespace {

using json::decode;
using json::Json;
using testing_support::expectReads;
using testing_support::nestedUnderA;

TEST(MachineRecords, DefaultsAndFailures) {
  // A null member counts as absent, so the name takes its default instead of failing the record.
  auto m = decode<Machine>(R"({"id":"m1","name":null})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->name, "");
  EXPECT_EQ(m->storageGb, 0);
  EXPECT_FALSE(m->screenOn);
  EXPECT_FALSE(m->envVersion);
  expectReads<Machine>({{"no id", R"({"name":"a"})", false}});
  // Lists are strict about their elements: one machine with a size written as text, "40", fails
  // the whole list instead of being left out.
  expectReads<MachineList>({
      {"empty", "{}", true},
      {"one bad machine", R"({"machines":[{"machine":{"id":"m","storage_gb":"40"}}]})", false},
      {"view without machine", R"({"machines":[{}]})", false},
  });
  auto list = decode<MachineList>("{}");
  EXPECT_EQ(list->limit, 0);
  EXPECT_EQ(list->currentEnv, 0);

  // A version without any members is still read, and so is a list that does not name its current
  // version.
  auto env = decode<EnvList>(R"({"versions":[{}]})");
  ASSERT_TRUE(env);
  EXPECT_FALSE(env->current);
  EXPECT_EQ(env->retention, 0);
  expectReads<EnvList>({{"bad version", R"({"versions":[{"completed":"yes"}]})", false}});
  expectReads<Promotion>(
      {{"no version", R"({"note":"n"})", false}, {"version only", R"({"version":3})", true}});
}

// Text is matched exactly, so "Stale" is as unknown as "other". An unknown state gives none, while
// empty text means current, which is also the answer of a view that was never filled.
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
  // Only the base, with its id, is needed for a catalog; the checks below pin the value each
  // missing member takes.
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

  // The base shares the id "a" with a size but has no price. Sizes "a" and "c" tie in memory and
  // price, and "d" has no price at all.
  auto q = decode<Catalog>(R"({"base":{"id":"a"},"sizes":[
      {"id":"a","vram_mb":24576,"hourly_cents":50},{"id":"b","vram_mb":8192,"hourly_cents":10},
      {"id":"c","vram_mb":24576,"hourly_cents":50},{"id":"d","vram_mb":49152}]})");
  ASSERT_TRUE(q);
  // Levels come in the order they first appear, not sorted: 24576 is listed once although two
  // sizes have it, and 8192 follows it.
  EXPECT_EQ(q->vramLevels(), (std::vector<std::int64_t>{24576, 8192, 49152}));
  EXPECT_EQ(q->sizesForVram(24576).size(), 2u);
  // Both sizes with this memory cost 50 cents; the earlier one wins the tie.
  EXPECT_EQ(q->cheapest(24576)->id, "a");
  EXPECT_FALSE(q->cheapest(1));
  // The size "a" costs 50 cents and the base has none set, so a price of 0 shows which of the two
  // was returned.
  EXPECT_EQ(q->size("a")->hourlyCents, 0) << "the base wins over a size with its id";
  EXPECT_EQ(q->size("c")->id, "c");
  EXPECT_FALSE(q->size(std::nullopt));
  // Writing leaves out a member that has no value, but writes a defaulted one even though the text
  // read did not have it.
  Json written = json::encodeValue(q->base);
  EXPECT_FALSE(written.contains("ram_mb"));
  EXPECT_TRUE(written.contains("available"));
}

TEST(JsonReading, DeepNestingIsRefusedNotACrash) {
  // A reply nested this deep used to overflow the stack; records that keep the answer whole are checked
  // with their features.
  EXPECT_TRUE(json::parse(nestedUnderA(200'000)).is_discarded());
  // The object around the arrays counts as a level too: kMaxNesting - 1 arrays inside it reach the
  // limit exactly, and one more is refused.
  EXPECT_FALSE(json::parse(nestedUnderA(json::kMaxNesting - 1)).is_discarded());
  EXPECT_TRUE(json::parse(nestedUnderA(json::kMaxNesting)).is_discarded());
}

TEST(JsonWriting, TextThatIsNotUtf8CannotBeWritten) {
  // The bytes 0xff and 0xfe occur nowhere in valid UTF-8. The writer reports this through an empty
  // result that the caller must check.
  EXPECT_FALSE(json::write(Json{{"name", std::string("\xff\xfe")}}));
  EXPECT_EQ(*json::write(Json{{"a", 1}}), R"({"a":1})");
}

}  // namespace
}  // namespace quarro::app
