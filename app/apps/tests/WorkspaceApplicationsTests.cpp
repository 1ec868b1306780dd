/*
 * Checks how workspace and catalog JSON is decoded into records, and what the lookups on those
 * records answer. Most tests feed a small JSON body through one helper, which reports a failed
 * decode and still hands back a record to inspect. Tests of rejected bodies, and those of the
 * catalog, call the decoder directly, since there the decode result is itself under test. Many
 * cases sit in tables whose body text is streamed into the failure message, so a failing row can
 * be told from its neighbours. Absent, null, empty and wrongly typed values are kept apart
 * throughout, because the lookups answer differently for them.
 */
#include "apps/WorkspaceApplications.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/AppCatalog.hpp"
#include "models/JsonCodec.hpp"

namespace quarro::app {
namespace {

using Texts = std::vector<std::string>;

// On a failed decode this records the error and returns a default record, so the caller's own
// checks still run. It uses EXPECT because ASSERT needs a function returning void.
WorkspaceApplications apps(const std::string& body) {
  auto d = json::decode<WorkspaceApplications>(body);
  EXPECT_TRUE(d) << body << ": " << (d ? "" : d.error().message);
  return d ? *d : WorkspaceApplications{};
}

TEST(WorkspaceApplications, ReadsEveryKeyAndItsDefaults) {
  // The body also holds a key the record has no use for, "extra", which must not make the decode
  // fail.
  auto full = apps(R"({
    "rows": [{"id": "blender", "name": "Blender", "state": "saved", "installed": "4.1", "latest": "4.2",
              "saved_in": 3, "after": "cuda"}],
    "offers": [{"id": "blender", "with": ["cuda"], "download_bytes": 1500000}],
    "installed": ["blender"], "probed_at": "2026-01-01T00:00:00Z", "probe_failed": true,
    "operation": {"id": "op1", "status": "running", "created_at": ""},
    "last_operation": {"id": "op0", "status": "failed", "plan": ["blender"], "log_tail": "boom",
                       "log_truncated": true, "cancel_requested": true, "finished_at": "x"},
    "current_version": 3, "snapshots": {"3": {"known": true, "apps": ["blender"]}, "latest": {}},
    "unsaved": ["cuda"], "setup": {"hidden": true}, "capable": true, "extra": [1, 2]
  })");
  ASSERT_EQ(full.rows.size(), 1u);
  EXPECT_EQ(full.rows[0], (AppRow{"blender", "Blender", "saved", "4.1", "4.2", 3, "cuda"}));
  ASSERT_TRUE(full.offers);
  EXPECT_EQ(full.offers->at(0), (AppOffer{"blender", {"cuda"}, 1'500'000}));
  EXPECT_EQ(full.probedAt, "2026-01-01T00:00:00Z");
  EXPECT_TRUE(full.probeFailed);
  ASSERT_TRUE(full.operation);
  EXPECT_EQ(full.operation->createdAt, std::optional<std::string>(""));  // empty stays empty
  EXPECT_EQ(full.operation->finishedAt, std::nullopt);
  // The absent list stays distinct from an empty one; the queue fallback tested further down
  // depends on that difference.
  EXPECT_FALSE(full.operations);
  ASSERT_TRUE(full.lastOperation);
  EXPECT_EQ(full.lastOperation->logTail, "boom");
  EXPECT_TRUE(full.lastOperation->logTruncated);
  EXPECT_TRUE(full.lastOperation->cancelRequested);
  EXPECT_EQ(full.currentVersion, 3);
  EXPECT_EQ(full.snapshots.at("3"), (SnapshotApps{true, {"blender"}}));
  EXPECT_EQ(full.snapshots.at("latest"), SnapshotApps{});  // a key that is no version still reads
  EXPECT_EQ(full.unsaved, Texts{"cuda"});
  // Only "hidden" was given, so the other three flags must keep their false defaults.
  EXPECT_EQ(full.setup, (AppsSetup{false, false, false, true}));
  EXPECT_TRUE(full.capable);

  auto empty = apps("{}");
  EXPECT_EQ(empty, WorkspaceApplications{});
  EXPECT_FALSE(empty.offers);
  // An explicit null counts as an absent key for these two, giving the same record as "{}".
  EXPECT_EQ(apps(R"({"setup": null, "offers": null})"), WorkspaceApplications{});
}

TEST(WorkspaceApplications, RowNamesAndStates) {
  struct Case {
    const char* row;
    std::string name;
    std::optional<AppRow::State> state;
  };
  // A missing or null name falls back to the id, while an empty name is kept as it is. State words
  // match by exact case: "Installed" gives no state, and "unknown" is a state of its own rather
  // than the answer for unrecognised text.
  const Case cases[] = {
      {R"({"id": "a"})", "a", std::nullopt},
      {R"({"id": "a", "name": ""})", "", std::nullopt},
      {R"({"id": "a", "name": null, "state": "queued"})", "a", AppRow::State::queued},
      {R"({"id": "a", "state": "Installed"})", "a", std::nullopt},
      {R"({"id": "a", "state": "exploded"})", "a", std::nullopt},
      {R"({"id": "a", "state": "unknown"})", "a", AppRow::State::unknown},
      {R"({"id": "a", "state": "update"})", "a", AppRow::State::update},
  };
  for (const auto& c : cases) {
    auto w = apps(std::string(R"({"rows": [)") + c.row + "]}");
    ASSERT_EQ(w.rows.size(), 1u) << c.row;
    EXPECT_EQ(w.rows[0].name, c.name) << c.row;
    EXPECT_EQ(w.rows[0].stateValue(), c.state) << c.row;
    EXPECT_EQ(w.rows[0].savedIn, 0) << c.row;
  }
  // The raw text survives even when it maps to no state, so an unfamiliar word is still readable
  // from the row.
  EXPECT_EQ(apps(R"({"rows": [{"id": "a", "state": "exploded"}]})").rows[0].state, "exploded");
}

TEST(WorkspaceApplications, AWrongValueAnywhereRejectsTheWholeRecord) {
  // Values are not converted: "3" is no integer, 2.5 is not rounded, and 1 is no boolean. A fault
  // deep in one row or snapshot fails the whole decode rather than dropping that entry.
  const char* bodies[] = {
      R"({"rows": [{"id": "a", "saved_in": "3"}]})",
      R"({"rows": [{"name": "no id"}]})",
      R"({"rows": [{"id": null}]})",
      R"({"rows": [{"id": "a", "saved_in": 2.5}]})",
      R"({"offers": [{"id": "a", "with": "b"}]})",
      R"({"operations": [{"id": "op", "download_bytes": true}]})",
      R"({"last_operation": {"status": "failed"}})",
      R"({"snapshots": {"3": {"known": "yes"}}})",
      R"({"setup": {"hidden": 1}})",
      R"({"current_version": "3"})",
      R"({"installed": [1]})",
      R"({"capable": null, "rows": {}})",
      R"([])",
  };
  for (const char* body : bodies) EXPECT_FALSE(json::decode<WorkspaceApplications>(body)) << body;
}

TEST(WorkspaceApplications, QueueFallsBackToTheCurrentOperationOnlyWhenTheListIsAbsent) {
  struct Case {
    const char* body;
    Texts queue;
  };
  // A present list is used as it stands, even when empty, so the first case ignores a queued
  // operation. Its entries are not filtered either: "a" is done and "b" has no status, yet both
  // are returned. Without a list, the current operation counts only when its status is exactly
  // "queued" or "running".
  const Case cases[] = {
      {R"({"operations": [], "operation": {"id": "op", "status": "queued"}})", {}},
      {R"({"operation": {"id": "op", "status": "running"}})", {"op"}},
      {R"({"operation": {"id": "op", "status": "queued"}})", {"op"}},
      {R"({"operation": {"id": "op", "status": "failed"}})", {}},
      {R"({"operation": {"id": "op", "status": "Running"}})", {}},
      {R"({"operations": [{"id": "a", "status": "done"}, {"id": "b"}], "operation": {"id": "op"}})",
       {"a", "b"}},
      {R"({})", {}},
  };
  for (const auto& c : cases) {
    Texts ids;
    for (const auto& op : apps(c.body).queue()) ids.push_back(op.id);
    EXPECT_EQ(ids, c.queue) << c.body;
  }
}

TEST(WorkspaceApplications, LookupsMatchIdsExactly) {
  // Two rows share the id "a" to pin down that the first one wins; "B" is there to show that "b"
  // does not find it.
  auto w = apps(R"({"rows": [{"id": "a", "name": "first"}, {"id": "a", "name": "second"}, {"id": "B"}],
                    "offers": [{"id": "a", "download_bytes": 5}]})");
  ASSERT_TRUE(w.row("a"));
  EXPECT_EQ(w.row("a")->name, "first");
  EXPECT_FALSE(w.row("b"));
  ASSERT_TRUE(w.offer("a"));
  EXPECT_EQ(w.offer("a")->downloadBytes, 5);
  EXPECT_FALSE(w.offer("A"));
  // Neither an absent offers list nor an empty one yields an offer, so callers need not tell them
  // apart here.
  EXPECT_FALSE(apps(R"({"rows": [{"id": "a"}]})").offer("a"));
  EXPECT_FALSE(apps(R"({"offers": []})").offer("a"));
}

TEST(WorkspaceApplications, CancelTargetsTheOperationWorkingOnTheApp) {
  struct Case {
    const char* body;
    const char* app;
    std::optional<std::string> target;
  };
  // An operation whose "current" is the app is preferred over its place in the list, hence "op2"
  // in the first case. If none is working on the app, a queued operation is still the target, as
  // with "op1" in the second. A failed operation is no target even when its "current" matches.
  const Case cases[] = {
      {R"({"operations": [{"id": "op1", "current": "b"}, {"id": "op2", "current": "a"}]})", "a", "op2"},
      {R"({"operations": [{"id": "op1", "current": "b"}]})", "a", "op1"},
      {R"({"operations": []})", "a", std::nullopt},
      {R"({"operation": {"id": "op1", "status": "running", "current": "b"}})", "a", "op1"},
      {R"({"operation": {"id": "op1", "status": "failed", "current": "a"}})", "a", std::nullopt},
  };
  for (const auto& c : cases) {
    auto op = apps(c.body).operationToCancel(c.app);
    EXPECT_EQ(op ? std::optional(op->id) : std::nullopt, c.target) << c.body;
  }
}

TEST(WorkspaceApplications, FailedOperationLooksAtThePlanOfTheLastThenTheCurrentOperation) {
  struct Case {
    const char* body;
    std::optional<std::string> failed;
  };
  // Both operations qualify in the first case, and the last one wins. In the second the last is
  // done, so the search moves on to the current one. Only "plan" is searched: having "a" under
  // "apps" is not enough. The status must match "failed" exactly.
  const Case cases[] = {
      {R"({"last_operation": {"id": "last", "status": "failed", "plan": ["x", "a"]},
           "operation": {"id": "now", "status": "failed", "plan": ["a"]}})",
       "last"},
      {R"({"last_operation": {"id": "last", "status": "done", "plan": ["a"]},
           "operation": {"id": "now", "status": "failed", "plan": ["a"]}})",
       "now"},
      {R"({"operation": {"id": "now", "status": "failed", "apps": ["a"], "plan": ["b"]}})", std::nullopt},
      {R"({"operation": {"id": "now", "status": "Failed", "plan": ["a"]}})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto op = apps(c.body).failedOperation("a");
    EXPECT_EQ(op ? std::optional(op->id) : std::nullopt, c.failed) << c.body;
  }
}

TEST(WorkspaceApplications, MissingFromAVersionOnlyWhenItsContentsAreKnown) {
  // The "02" snapshot is known and has no apps. Were it taken for version 2, all four installed
  // entries would be missing instead of three, so this checks that the key is matched as text.
  const std::string body = R"({"installed": ["a", "b", "c", "a"],
      "snapshots": {"2": {"known": true, "apps": ["c"]}, "3": {"known": false},
                    "4": {"known": true, "apps": ["a", "b", "c"]}, "02": {"known": true}}})";
  auto w = apps(body);
  struct Case {
    std::int64_t version;
    std::optional<Texts> missing;
  };
  // For version 2, removing "c" from a, b, c, a leaves a, b, a: order and duplicates are kept.
  // Version 4 contains everything and gives nothing rather than an empty list, the same answer as
  // for unknown contents, an absent snapshot or a version below 1.
  const Case cases[] = {
      {0, std::nullopt}, {-1, std::nullopt}, {2, Texts{"a", "b", "a"}},
      {3, std::nullopt}, {4, std::nullopt},  {5, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(w.missing(c.version), c.missing) << c.version;
}

TEST(AppCatalog, ReadsAppsAndCategories) {
  auto c = json::decode<AppCatalog>(R"({
    "categories": [{"id": "3d", "name": "3D"}],
    "apps": [{"id": "blender", "name": "Blender", "category": "3d", "summary": "", "description": "d",
              "download": "", "requires": ["gpu"], "logo": "", "logo_path": "/logos/blender.svg"},
             {"id": "bare", "download": "1.2 GB"}],
    "revision": "r7"})");
  ASSERT_TRUE(c);
  ASSERT_EQ(c->apps.size(), 2u);
  const CatalogApp& blender = c->apps[0];
  EXPECT_EQ(blender.summary, "");
  // An empty download or logo reads as absent, whereas the empty summary above stays an empty
  // string.
  EXPECT_EQ(blender.download, std::nullopt);
  EXPECT_EQ(blender.logo, std::nullopt);
  EXPECT_EQ(blender.logoPath, "/logos/blender.svg");
  EXPECT_EQ(blender.requires_, Texts{"gpu"});
  EXPECT_EQ(c->apps[1].name, "bare");
  EXPECT_EQ(c->apps[1].download, "1.2 GB");
  EXPECT_EQ(c->revision, "r7");
  // Comparing addresses shows that the lookup returns the catalog's own element, not a copy, so
  // the pointer is good only while the catalog's list is unchanged.
  EXPECT_EQ(c->app("bare"), &c->apps[1]);
  EXPECT_EQ(c->app("Bare"), nullptr);

  // Unlike an app, a category has no fallback from name to id, so leaving out its name fails the
  // decode.
  EXPECT_FALSE(json::decode<AppCatalog>(R"({"categories": [{"id": "3d"}]})"));
  EXPECT_FALSE(json::decode<AppCatalog>(R"({"apps": [{"id": "a", "requires": [null]}]})"));
  EXPECT_FALSE(json::decode<AppCatalog>(R"({"revision": 7})"));
  EXPECT_EQ(*json::decode<AppCatalog>("{}"), AppCatalog{});
}

}  // namespace
}  // namespace quarro::app
