// The workspace card built from the orchestrator's record and the catalogue, and the shared wording of
// statuses, dates, durations and the retry countdown.
#include <gtest/gtest.h>

#include "models/JsonCodec.hpp"
#include "models/MachineHold.hpp"
#include "workspaces/WorkstationCardData.hpp"

namespace quarro::app {
namespace {

using namespace std::chrono;
using Date = WorkstationCardData::Date;

// A record that fails to decode is reported with its text and replaced by an empty one. ASSERT
// cannot be used here, since it needs a function returning void.
Workstation workstation(const std::string& text) {
  auto decoded = Workstation::fromJson(json::Json::parse(text));
  EXPECT_TRUE(decoded.has_value()) << text;
  return decoded ? *decoded : Workstation{};
}

// The base size b1 is also listed among the sizes, so a card falling back to it can find its cell
// there; xl is a size that differs from the base.
Catalog catalog() {
  auto decoded = Catalog::fromJson(json::Json::parse(R"({
    "base": {"id": "b1", "vram_mb": 8192, "ram_gb": 16, "gpu": "A", "hourly_cents": 50},
    "sizes": [{"id": "b1", "vram_mb": 8192, "ram_gb": 16, "gpu": "A", "hourly_cents": 50},
              {"id": "xl", "vram_mb": 24576, "ram_gb": 64, "gpu": "B", "hourly_cents": 150}],
    "stream_quality_default": "1440p60"})"));
  EXPECT_TRUE(decoded.has_value());
  return decoded ? *decoded : Catalog{};
}

TEST(WorkstationCardData, SizeAndQualityComeFromTheCatalogueWhenMissing) {
  struct Case {
    std::string json;
    bool withCatalog;
    std::string sizeId;
    std::optional<std::string> cell, base;
    std::string quality;
  };
  // A missing or empty size_id falls back to the catalogue's base, b1. Quality differs: a missing
  // one takes the catalogue's 1440p60, or 1080p60 without a catalogue, while an empty one stays
  // empty. An unknown size such as "gone" keeps its id but has no cell.
  for (auto& c : std::vector<Case>{
           {R"({"id":"w","status":"running"})", true, "b1", "b1", "b1", "1440p60"},
           {R"({"id":"w","status":"running"})", false, "", std::nullopt, std::nullopt, "1080p60"},
           {R"({"id":"w","status":"running","size_id":""})", true, "b1", "b1", "b1", "1440p60"},
           {R"({"id":"w","status":"running","size_id":"xl","stream_quality":""})", true, "xl", "xl", "b1",
            ""},
           {R"({"id":"w","status":"running","size_id":"gone","stream_quality":"720p30"})", true, "gone",
            std::nullopt, "b1", "720p30"},
       }) {
    std::optional<Catalog> cat;
    if (c.withCatalog) cat = catalog();
    WorkstationCardData card(workstation(c.json), cat);
    EXPECT_EQ(card.sizeId, c.sizeId) << c.json;
    // Cells are compared by id alone, with an absent cell mapped to no value, so that absence is
    // checked as well.
    EXPECT_EQ(card.cell ? std::optional(card.cell->id) : std::nullopt, c.cell) << c.json;
    EXPECT_EQ(card.baseCell ? std::optional(card.baseCell->id) : std::nullopt, c.base) << c.json;
    EXPECT_EQ(card.streamQuality, c.quality) << c.json;
  }
}

TEST(WorkstationCardData, CarriesTheRecordsFieldsAndStartsWithoutStageOrDetails) {
  WorkstationCardData card(
      workstation(R"({"id":"w1","status":"Running","name":"Lab","slug":"lab","storage_gb":128,
        "home_used_gb":12,"running_since":"2026-01-01T10:00:00Z","updated_at":"2026-01-01T10:00:00.250Z",
        "next_attempt_at":"2026-01-01T11:00:00+01:00","stop_reason":"credit","region":"eu-central-1",
        "org":{"id":"o1","name":"Acme","role":"owner"},
        "machine_sessions":{"m2":{"device_id":"d2"},"m1":{"device_id":"d1"}}})"),
      std::nullopt);
  EXPECT_EQ(card.id, "w1");
  EXPECT_EQ(card.status, WorkstationStatus::running);
  EXPECT_EQ(card.name, "Lab");
  EXPECT_EQ(card.slug, "lab");
  EXPECT_EQ(card.storageGB, 128);
  EXPECT_EQ(card.homeUsedGB, 12);
  EXPECT_EQ(card.stopReason, WorkspaceStopReason::credit);
  EXPECT_EQ(card.region, "eu-central-1");
  ASSERT_TRUE(card.org);
  EXPECT_EQ(card.org->name, "Acme");
  // The record lists m2 before m1, yet the text starts with m1: the machines come out sorted, so
  // equal holds give equal text whatever their order in the JSON.
  EXPECT_EQ(card.machineHolds, "m1=d1/,m2=d2/");  // machine=device/holder, no holder named
  // 2026-01-01 begins at 1767225600 in Unix seconds, and 10:00 UTC adds 36000.
  EXPECT_EQ(card.runningSince, Date{seconds{1'767'261'600}});
  // The fraction of the second is kept, not rounded away.
  EXPECT_EQ(card.updatedAt, Date{seconds{1'767'261'600}} + milliseconds{250});
  // 11:00 at an offset of +01:00 is 10:00 UTC, the same instant as running_since.
  EXPECT_EQ(card.nextAttemptAt, Date{seconds{1'767'261'600}});
  EXPECT_FALSE(card.stage || card.sshHostname || card.sharedBytes);
  // A record without home_used_gb counts as 0 used rather than unknown.
  EXPECT_EQ(WorkstationCardData(workstation(R"({"id":"w","status":"paused"})"), std::nullopt).homeUsedGB, 0);
}

TEST(WorkstationCardData, StatusAndStopReasonMapping) {
  using S = WorkstationStatus;
  // Letter case is ignored but spaces are not trimmed, so " running" is not recognised. Any text
  // outside the known words, the empty one included, counts as provisioning.
  for (auto& [text, status] : std::vector<std::pair<std::string, S>>{
           {"running", S::running},
           {"Running", S::running},
           {"PAUSED", S::paused},
           {"pending_payment", S::pendingPayment},
           {"no_capacity", S::noCapacity},
           {"starting", S::provisioning},
           {"pending", S::provisioning},
           {"", S::provisioning},
           {" running", S::provisioning},
       })
    EXPECT_EQ(WorkstationCardData::statusFrom(text), status) << text;
  using R = WorkspaceStopReason;
  EXPECT_EQ(workspaceStopReason("credit"), R::credit);
  EXPECT_EQ(workspaceStopReason("subscription"), R::subscription);
  // Unlike statuses, stop reasons must match in letter case; anything else becomes unknown.
  EXPECT_EQ(workspaceStopReason("Credit"), R::unknown);
  EXPECT_EQ(workspaceStopReason(std::nullopt), R::unknown);
}

// The fraction is optional and the zone may be Z or an offset, but a bare date without a time is
// refused.
TEST(WorkstationCardData, ParsesBothInternetDateForms) {
  EXPECT_TRUE(WorkstationCardData::parseDate("2026-01-02T03:04:05.123Z"));
  EXPECT_TRUE(WorkstationCardData::parseDate("2026-01-02T03:04:05Z"));
  EXPECT_TRUE(WorkstationCardData::parseDate("2026-01-02T03:04:05-05:00"));
  EXPECT_FALSE(WorkstationCardData::parseDate("2026-01-02"));
  EXPECT_FALSE(WorkstationCardData::parseDate(""));
  EXPECT_FALSE(WorkstationCardData::parseDate(std::nullopt));
}

TEST(WorkstationCardData, RelativeTimes) {
  Date now{seconds{1'767'225'600}};
  // Values are cut down to whole units, never rounded up: 3599 s is 59 m and 86399 s is 23 h. The
  // pairs sit on both sides of each change of unit. A time 30 s in the future, as with clocks that
  // disagree, reads "just now".
  for (auto& [ago, text] : std::vector<std::pair<seconds, std::string>>{
           {seconds{59}, "just now"},
           {seconds{60}, "1 m ago"},
           {seconds{3599}, "59 m ago"},
           {seconds{3600}, "1 h ago"},
           {seconds{86399}, "23 h ago"},
           {seconds{86400}, "1 d ago"},
           {seconds{-30}, "just now"},
       })
    EXPECT_EQ(WorkstationCardData::relativeAgo(now - ago, now), text) << ago.count();
  EXPECT_EQ(WorkstationCardData::relativeAgo(std::nullopt, now), "\u2014");
}

TEST(WorkstationCardData, MeteredDurations) {
  // Hours appear from 60 minutes on and always bring the minutes along, even 0: 125 is 2 times 60
  // plus 5, so "2h 5m".
  for (auto& [minutes, text] : std::vector<std::pair<std::int64_t, std::string>>{
           {0, "0m"}, {59, "59m"}, {60, "1h 0m"}, {61, "1h 1m"}, {125, "2h 5m"}})
    EXPECT_EQ(WorkstationCardData::meterDuration(minutes), text);
}

TEST(WorkstationCardData, RetryCountdown) {
  Date now{seconds{1'767'225'600}};
  // Part of a second counts as a whole one, so 200 ms shows "0:01" and the display never reaches
  // "0:00"; at zero or later the text changes instead. Minutes do not roll over into hours, so
  // 3600 s is "60:00".
  for (auto& [ahead, text] : std::vector<std::pair<milliseconds, std::string>>{
           {milliseconds{200}, "0:01"},
           {seconds{65}, "1:05"},
           {seconds{3600}, "60:00"},
           {milliseconds{0}, "Retrying\u2026"},
           {seconds{-5}, "Retrying\u2026"},
       })
    EXPECT_EQ(WorkstationCardData::retryCountdown(now + ahead, now), text) << ahead.count();
}

}  // namespace
}  // namespace quarro::app
