/*
 * Pins the rules and wording of the applications page by calling the models directly, with no view
 * or network. JSON literals are decoded into a catalogue or a workspace state, and the phases,
 * chips, search results and sentences derived from them are compared with tables of expected
 * values. Most tests use one small catalogue whose repeated ids and undeclared category exercise
 * the lookups. The tests share no mutable state, so their order does not matter.
 */
#include "apps/AppsCopy.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "apps/AppsChecklist.hpp"
#include "models/JsonCodec.hpp"

namespace quarro::app {
namespace {

using Texts = std::vector<std::string>;
using Phase = AppsChecklist::Phase;

// Three oddities are deliberate: the category id "3d" and the application id "blender" each occur
// twice, and "gpu" is used by an application but declared by no category. The result is
// dereferenced without a check, so the literal must stay decodable.
AppCatalog catalog() {
  return *json::decode<AppCatalog>(R"({
    "categories": [{"id": "3d", "name": "3D"}, {"id": "audio", "name": "Audio"}, {"id": "3d", "name": "Again"}],
    "apps": [{"id": "blender", "name": "Blender", "category": "3d", "summary": "Open MODELLING suite",
              "description": "renders"},
             {"id": "cuda", "name": "CUDA toolkit", "category": "gpu", "summary": "Drivers"},
             {"id": "cafe", "name": "Caf\u00e9 tools", "category": "3d", "summary": "coffee"},
             {"id": "blender", "name": "Shadowed", "category": "3d"}]})");
}

// Install is working while operations are queued, otherwise done once apps_installed is set,
// otherwise active. Save is done when a snapshot is saved, the version is above zero and nothing
// is unsaved. Until then it is active if install is done and later if not. Attach turns active
// once save is done.
TEST(AppsChecklist, PhasesFollowTheQueueTheSetupFlagsAndTheSavedVersion) {
  struct Case {
    std::string body;
    // The saved version, where 0 means there is none yet. With it the snapshot_saved flag alone
    // does not finish the save step.
    std::int64_t version;
    std::array<Phase, 3> phases;  // install, save, attach
  };
  const std::string busy = R"("operations": [{"id": "op"}])";
  const std::string installed = R"("setup": {"apps_installed": true})";
  const std::string savedOnly = R"("setup": {"snapshot_saved": true})";
  // machine_started is set here too, yet attach is expected to be active, not done, whenever save
  // is done.
  const std::string both =
      R"("setup": {"apps_installed": true, "snapshot_saved": true, "machine_started": true})";
  // Two rows show the steps are judged separately. A saved snapshot without installed applications
  // gives active, done, active. All flags with a queued operation at version 4 give working, done,
  // active, since new work does not undo the save. The last row's failed "operation" is not in the
  // queue, so install stays done.
  const Case cases[] = {
      {"{}", 0, {Phase::active, Phase::later, Phase::later}},
      {"{" + busy + "}", 0, {Phase::working, Phase::later, Phase::later}},
      {"{" + installed + "}", 0, {Phase::done, Phase::active, Phase::later}},
      {"{" + savedOnly + "}", 2, {Phase::active, Phase::done, Phase::active}},
      {"{" + both + "}", 2, {Phase::done, Phase::done, Phase::active}},
      {"{" + both + R"(, "unsaved": ["a"]})", 2, {Phase::done, Phase::active, Phase::later}},
      {"{" + both + "}", 0, {Phase::done, Phase::active, Phase::later}},
      {"{" + both + "," + busy + "}", 4, {Phase::working, Phase::done, Phase::active}},
      {"{" + installed + "," + busy + "}", 4, {Phase::working, Phase::later, Phase::later}},
      {"{" + both + R"(, "operation": {"id": "o", "status": "failed"}})",
       1,
       {Phase::done, Phase::done, Phase::active}},
  };
  for (const auto& c : cases) {
    auto w = json::decode<WorkspaceApplications>(c.body);
    ASSERT_TRUE(w) << c.body;
    AppsChecklist checklist(*w, c.version);
    EXPECT_EQ((std::array{checklist.install, checklist.save, checklist.attach}), c.phases) << c.body;
  }
}

// Chips are All, Installed, then the declared categories that have an application. Audio has none
// and is dropped. "Again" shares the id "3d" and so finds the same applications, which gives it a
// chip of its own. "gpu" is not declared, so the CUDA toolkit is reachable through All but has no
// category chip.
TEST(AppCatalog, FilterChipsCountInstalledAndSkipEmptyCategories) {
  auto labels = [](const std::vector<std::pair<AppsFilter, std::string>>& chips) {
    Texts out;
    for (const auto& [f, label] : chips) out.push_back(label);
    return out;
  };
  const AppCatalog c = catalog();
  EXPECT_EQ(labels(c.filters(0)), (Texts{"All", "Installed", "3D", "Again"}));
  // A negative count is treated like zero and leaves the number off.
  EXPECT_EQ(labels(c.filters(-2)), (Texts{"All", "Installed", "3D", "Again"}));
  EXPECT_EQ(labels(c.filters(1)), (Texts{"All", "Installed \u00b7 1", "3D", "Again"}));
  // Twelve exceeds the four catalogue entries, so the count is shown as given and not capped by
  // the catalogue.
  auto chips = c.filters(12);
  EXPECT_EQ(chips[1].second, "Installed \u00b7 12");
  EXPECT_EQ(chips[0].first, AppsFilter::all());
  EXPECT_EQ(chips[1].first, AppsFilter::installed());
  EXPECT_EQ(chips[2].first, AppsFilter::category("3d"));
  // All and Installed do not depend on the catalogue's content.
  EXPECT_EQ(AppCatalog{}.filters(0).size(), 2u);
}

// An application is shown when it passes both the filter and the trimmed search.
TEST(AppCatalog, SearchLooksAtNamesAndSummariesInAnyCase) {
  const AppCatalog c = catalog();
  struct Case {
    std::string search;
    AppsFilter filter;
    // Ids passed as the installed set, which matter to the installed filter.
    Texts installed;
    Texts shown;  // names
  };
  // Results keep catalogue order: installed {"cuda", "blender"} still lists Blender first. Both
  // entries with the id "blender" match there, so "Shadowed" is shown as well. Category ids are
  // compared exactly, so "3D", which is a name and not an id, finds nothing.
  const Case cases[] = {
      {"", AppsFilter::all(), {}, {"Blender", "CUDA toolkit", "Caf\u00e9 tools", "Shadowed"}},
      {"  \n", AppsFilter::all(), {}, {"Blender", "CUDA toolkit", "Caf\u00e9 tools", "Shadowed"}},
      {"  MODEL ", AppsFilter::all(), {}, {"Blender"}},
      {"blend", AppsFilter::all(), {}, {"Blender"}},
      {"renders", AppsFilter::all(), {}, {}},  // the description is not searched
      {"gpu", AppsFilter::all(), {}, {}},      // nor the category
      {"cuda", AppsFilter::all(), {}, {"CUDA toolkit"}},
      {"cafe\u0301",
       AppsFilter::all(),
       {},
       {"Caf\u00e9 tools"}},  // a combining accent finds the composed letter
      {"CAF\u00c9", AppsFilter::all(), {}, {"Caf\u00e9 tools"}},
      {"blend", AppsFilter::installed(), {}, {}},
      {"", AppsFilter::installed(), {"cuda", "blender"}, {"Blender", "CUDA toolkit", "Shadowed"}},
      {"", AppsFilter::category("3d"), {}, {"Blender", "Caf\u00e9 tools", "Shadowed"}},
      {"", AppsFilter::category("3D"), {}, {}},
  };
  for (const auto& c2 : cases) {
    Texts names;
    for (const auto& a : c.shown(c2.search, c2.filter, c2.installed)) names.push_back(a.name);
    EXPECT_EQ(names, c2.shown) << c2.search;
  }
}

TEST(AppsCopy, JoinsNamesAndWritesSizes) {
  EXPECT_EQ(AppsCopy::join({}), "");
  EXPECT_EQ(AppsCopy::join({"A"}), "A");
  EXPECT_EQ(AppsCopy::join({"A", "B"}), "A and B");
  EXPECT_EQ(AppsCopy::join({"A", "B", "C"}), "A, B and C");
  // Below 1,000,000,000 bytes the size is in whole megabytes, never less than 1, which also covers
  // zero and negative input. The unit is chosen before rounding, so 999,500,000 gives "1000 MB"
  // and not "1 GB". Gigabytes keep one decimal with halves rounded up, so 1.25 becomes 1.3, and a
  // trailing zero is dropped, so 2.04 becomes "2 GB".
  const std::pair<std::int64_t, const char*> sizes[] = {
      {0, "1 MB"},
      {1, "1 MB"},
      {1'500'000, "2 MB"},
      {2'499'999, "2 MB"},
      {999'500'000, "1000 MB"},
      {1'000'000'000, "1 GB"},
      {1'250'000'000, "1.3 GB"},
      {2'040'000'000, "2 GB"},
      {12'345'678'901, "12.3 GB"},
      {-5, "1 MB"},
  };
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(AppsCopy::size(bytes), text) << bytes;
}

// An offer wins over the catalogue's own text even when it has nothing to download: zero bytes
// give an empty hint although the application says "3 GB".
TEST(AppsCopy, DownloadHintsPreferTheOffer) {
  const AppCatalog c = catalog();
  CatalogApp withText{.id = "x", .name = "X", .download = "3 GB"};
  CatalogApp without{.id = "y", .name = "Y"};
  AppOffer zero{"x", {}, 0};
  AppOffer plain{"x", {}, 1'500'000};
  // "nowhere" is not in the catalogue, so its id stands in for the name. Without a catalogue that
  // happens to every id.
  AppOffer bundled{"x", {"cuda", "nowhere"}, 2'040'000'000};
  EXPECT_EQ(AppsCopy::downloadHint(withText, &zero, &c), "");
  EXPECT_EQ(AppsCopy::downloadHint(withText, &plain, &c), "~2 MB");
  EXPECT_EQ(AppsCopy::downloadHint(withText, &bundled, &c), "~2 GB with CUDA toolkit and nowhere");
  EXPECT_EQ(AppsCopy::downloadHint(withText, &bundled, nullptr), "~2 GB with cuda and nowhere");
  EXPECT_EQ(AppsCopy::downloadHint(withText, nullptr, &c), "~3 GB");
  EXPECT_EQ(AppsCopy::downloadHint(without, nullptr, &c), "");
}

// States are matched exactly, so "Installed" with a capital, an empty state and an unfamiliar one
// all read "Unknown". A queued row names what it waits for when after is set, by catalogue name if
// found and by id otherwise. "blender" is in the catalogue twice and the first entry gives the
// name.
TEST(AppsCopy, ChipsNameEveryState) {
  const AppCatalog c = catalog();
  struct Case {
    AppRow row;
    const AppCatalog* catalog;
    const char* chip;
  };
  const Case cases[] = {
      {{.id = "a", .state = "installing"}, &c, "Installing"},
      {{.id = "a", .state = "queued", .after = "blender"}, &c, "Next \u00b7 after Blender"},
      {{.id = "a", .state = "queued", .after = "blender"}, nullptr, "Next \u00b7 after blender"},
      {{.id = "a", .state = "queued", .after = "gone"}, &c, "Next \u00b7 after gone"},
      {{.id = "a", .state = "queued"}, &c, "Waiting to start"},
      {{.id = "a", .state = "failed"}, &c, "Failed"},
      {{.id = "a", .state = "unsaved"}, &c, "Not in a snapshot yet"},
      {{.id = "a", .state = "saved", .savedIn = 7}, &c, "In v7"},
      {{.id = "a", .state = "update"}, &c, "Update available"},
      {{.id = "a", .state = "installed"}, &c, "Installed"},
      {{.id = "a", .state = "Installed"}, &c, "Unknown"},
      {{.id = "a", .state = ""}, &c, "Unknown"},
      {{.id = "a", .state = "unknown"}, &c, "Unknown"},
  };
  for (const auto& k : cases) EXPECT_EQ(AppsCopy::chip(k.row, k.catalog), k.chip) << k.row.state;
}

// The verb and pronoun are singular for exactly one application. An empty list therefore takes the
// plural form, with nothing before the verb.
TEST(AppsCopy, NoticesAgreeWithHowManyAppsThereAre) {
  const AppCatalog c = catalog();
  EXPECT_EQ(
      AppsCopy::unsavedNotice({"blender", "cuda"}, 3, &c),
      "Blender and CUDA toolkit are not in v3. Save the workspace so the next machine you start has them.");
  EXPECT_EQ(AppsCopy::unsavedNotice({"blender"}, 3, &c),
            "Blender is not in v3. Save the workspace so the next machine you start has it.");
  EXPECT_EQ(AppsCopy::unsavedNotice({}, 1, &c),
            " are not in v1. Save the workspace so the next machine you start has them.");
  auto one = AppsCopy::attachWarning({"cuda"}, 2, &c);
  EXPECT_EQ(one.title, "CUDA toolkit is not in v2");
  EXPECT_EQ(
      one.body,
      "You installed it after saving v2. A machine starts from a snapshot, so save the workspace first or "
      "this one won\u2019t have it.");
  // With no catalogue the ids are joined as they are, and title and body both switch to the
  // plural.
  auto many = AppsCopy::attachWarning({"cuda", "x", "blender"}, 5, nullptr);
  EXPECT_EQ(many.title, "cuda, x and blender are not in v5");
  EXPECT_EQ(
      many.body,
      "You installed them after saving v5. A machine starts from a snapshot, so save the workspace first or "
      "this one won\u2019t have them.");
}

// Blank search text counts as no search, so it gets the text about nothing being installed.
// Otherwise the trimmed words are quoted.
TEST(AppsCopy, EmptyGridAndLogTitles) {
  EXPECT_EQ(AppsCopy::emptyGrid(""), "Nothing is installed on this workspace yet.");
  EXPECT_EQ(AppsCopy::emptyGrid("  \n "), "Nothing is installed on this workspace yet.");
  EXPECT_EQ(AppsCopy::emptyGrid("  Maya "), "No apps match \u201cMaya\u201d.");
  const AppCatalog c = catalog();
  // The plan is joined with ", then " because its order matters, unlike the "and" of the notices.
  // "z" is unknown and keeps its id.
  EXPECT_EQ(AppsCopy::logTitle(AppOperation{.id = "o", .plan = {"cuda", "blender", "z"}}, &c),
            "What CUDA toolkit, then Blender, then z printed");
  // An empty plan adds nothing between the two words, which leaves both spaces.
  EXPECT_EQ(AppsCopy::logTitle(AppOperation{.id = "o"}, &c), "What  printed");
}

}  // namespace
}  // namespace quarro::app
