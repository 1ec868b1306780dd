// The saved-versions section and the environment block on the headless host: what each combination of
// pending, current and earlier versions shows, the figures and sentences, relative times moving with the
// 30-second tick, the start buttons against the machine limit, and the sheets against the fake orchestrator.
#include "apps/EnvironmentSection.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"

#include "AppsTestSupport.hpp"
#include "apps/WorkspaceEnvironmentBlock.hpp"
#include "design/Palette.hpp"

namespace quarro::app {
namespace {

using namespace platform::ui;
using namespace apps_testing;
using namespace std::chrono_literals;
using Entry = EnvironmentViewModel::Entry;

// The virtual clock's wall time starts at 2026-01-01T00:00:00Z.
EnvVersion version(std::int64_t n, bool completed = true, std::string description = "",
                   std::int64_t usedGb = 0, std::optional<std::string> createdAt = "2025-12-31T22:00:00Z") {
  // The default creation time is two hours before the clock's start, so a version made without a
  // date argument reads "2 h ago". Passing nullopt makes a version with no date.
  return EnvVersion{.version = n,
                    .createdAt = std::move(createdAt),
                    .completed = completed,
                    .description = std::move(description),
                    .usedGb = usedGb};
}
// Only the version is set; nullopt gives a machine that is on no known version. The status keeps
// its default, and tests that need a paused machine set it afterwards.
MachineView machineOn(std::optional<std::int64_t> v) {
  MachineView m;
  m.machine.envVersion = v;
  return m;
}
// Keeps the versions in the order given and does not check `current` against them, so a test can
// build an entry with completed versions and no current one.
Entry entryWith(std::vector<EnvVersion> versions, std::optional<std::int64_t> current,
                std::int64_t retention = 5) {
  Entry e;
  e.id = "ws-1";
  e.status = WorkstationStatus::running;
  e.versions = std::move(versions);
  e.current = current;
  e.retention = retention;
  return e;
}

// A section over a model that holds only what the test sets.
struct SectionHost {
  // Creates no host yet, so that a test can fill the model with notices, errors or saves before
  // the first build in show().
  explicit SectionHost(Entry e, AttachMachineSheets sheets = {})
      : entry(std::move(e)), sheets(std::move(sheets)) {}
  Entry entry;
  AttachMachineSheets sheets;
  EnvironmentViewModel model;
  bool confirming = false;
  // Declared last and so destroyed first: the builder reads the entry, the model and the flag
  // through `this`, and they must still exist while the host does.
  std::unique_ptr<HeadlessHost> host;

  // The builder reads the members again on each rebuild, so a later change to the model shows
  // after the next settle. The returned reference is valid until show() is called again, which
  // replaces the host.
  HeadlessHost& show() {
    host = std::make_unique<HeadlessHost>(
        [this] {
          return View(EnvironmentSection{entry, &model, std::nullopt, Binding<bool>::to(confirming), sheets})
              .modifier(paletteTheme());
        },
        Size{1040, 1400});
    host->settle();
    return *host;
  }
  // Dereferences the host, so show() has to come first.
  bool has(const std::string& text) { return (*host)->find(Query::text(text)).has_value(); }
};

TEST(EnvironmentSection, ShowsPendingCurrentOrNothingSaved) {
  const std::string nothing = "Nothing saved yet";
  const std::string started = "It becomes current when it finishes \u2014 about three minutes. ";
  struct Case {
    const char* name;
    std::vector<EnvVersion> versions;
    std::optional<std::int64_t> current;
    bool nothingSaved;
    std::optional<std::string> pendingTitle;
    std::optional<std::string> caption;
    std::optional<std::string> currentTitle;
    bool earlierList;
  };
  // "Nothing saved yet" depends on there being neither a current nor a pending version, not on an
  // empty list: the last row has two completed versions, shows the sentence and still lists both
  // as earlier. With v3 current and v4 pending nothing is left over, so that row has no earlier
  // list.
  const Case cases[] = {
      {"nothing at all", {}, std::nullopt, true, std::nullopt, std::nullopt, std::nullopt, false},
      {"pending, no current",
       {version(1, false)},
       std::nullopt,
       false,
       "v1 \u00b7 taking the snapshot",
       started + "Machines started before then start on the image's own software.",
       std::nullopt,
       false},
      {"current only", {version(1), version(2)}, 2, false, std::nullopt, std::nullopt, "v2", true},
      {"pending above current",
       {version(3), version(4, false)},
       3,
       false,
       "v4 \u00b7 taking the snapshot",
       started + "Machines started before then get v3.",
       "v3",
       false},
      {"completed but none current",
       {version(1), version(2)},
       std::nullopt,
       true,
       std::nullopt,
       std::nullopt,
       std::nullopt,
       true},
  };
  for (const auto& c : cases) {
    SectionHost s(entryWith(c.versions, c.current));
    auto& h = s.show();
    EXPECT_EQ(s.has(nothing), c.nothingSaved) << c.name;
    // Rows without a pending title look for "-" instead, a text that must not be on the page, so
    // the same comparison covers both cases.
    EXPECT_EQ(s.has(c.pendingTitle.value_or("-")), c.pendingTitle.has_value()) << c.name;
    if (c.caption) {
      EXPECT_TRUE(s.has(*c.caption)) << c.name;
    }
    if (c.currentTitle) {
      auto title = h->find(Query::text(*c.currentTitle));
      auto badge = h->find(Query::text("Current"));
      ASSERT_TRUE(title && badge) << c.name;
      // Compares vertical centres, not top edges, because the title and the badge may differ in
      // height. One unit of slack allows for rounding.
      EXPECT_NEAR(title->frame.y + title->frame.height / 2, badge->frame.y + badge->frame.height / 2, 1)
          << c.name;
    } else {
      EXPECT_FALSE(s.has("Current")) << c.name;
    }
    EXPECT_EQ(s.has("Earlier versions"), c.earlierList) << c.name;
    // The two explanation cards are always there; beside each other without an earlier list.
    auto in = h->find(Query::text("What is in a version"));
    auto out = h->find(Query::text("What is not"));
    ASSERT_TRUE(in && out) << c.name;
    // The cards are stacked when the earlier list is there, so the second has the larger y.
    // Without the list they share a row, and the second has the larger x.
    if (c.earlierList) {
      EXPECT_GT(out->frame.y, in->frame.y) << c.name;
    } else {
      EXPECT_GT(out->frame.x, in->frame.x) << c.name;
    }
  }
}

TEST(EnvironmentSection, FiguresOfTheCurrentVersion) {
  struct Case {
    const char* name;
    std::int64_t usedGb;
    std::vector<MachineView> machines;
    std::string onIt, size;
  };
  // Having no machines at all reads "None", while machines that are all on other versions read
  // "0". Sizes switch units at 1024 GB and drop the fraction: 1023 stays in GB, and 1536 GB, one
  // and a half terabytes, still reads 1 TB. A size of zero reads as a dash.
  const Case cases[] = {
      {"no machines, no size", 0, {}, "None", "\u2014"},
      {"machines on other versions", 1023, {machineOn(1), machineOn(std::nullopt)}, "0", "1023 GB"},
      {"one on it", 1024, {machineOn(2), machineOn(1)}, "1", "1 TB"},
      {"a terabyte and a half", 1536, {machineOn(2), machineOn(2)}, "2", "1 TB"},
  };
  for (const auto& c : cases) {
    // Only v2, the current version, gets the size, so the figure can't come from another version.
    auto e = entryWith({version(1), version(2, true, "", c.usedGb), version(3, false)}, 2);
    e.machines = c.machines;
    SectionHost s(e);
    auto& h = s.show();
    auto label = h->find(Query::text("Machines on it"));
    auto value = h->find(Query::text(c.onIt));
    ASSERT_TRUE(label && value) << c.name;
    // A bare "1" or "0" says little by itself. The same left edge as the label, and a place below
    // it, tie the number to "Machines on it".
    EXPECT_NEAR(value->frame.x, label->frame.x, 0.5) << c.name;
    EXPECT_GT(value->frame.y, label->frame.y) << c.name;
    EXPECT_TRUE(s.has(c.size)) << c.name;
    EXPECT_TRUE(s.has("2 of 5")) << c.name;  // the unfinished version is not kept yet
  }
}

TEST(EnvironmentSection, RowsOfEarlierVersions) {
  // v4 is current, which leaves three rows. v1 has no date and v3 has one that can't be parsed, so
  // both show a dash; v2 has the default date and the only size. A size of zero adds nothing after
  // the date.
  auto e = entryWith({version(1, true, "", 0, std::nullopt), version(2, true, "CUDA and Blender", 12),
                      version(3, true, "", 0, "not a date"), version(4)},
                     4);
  SectionHost s(e);
  auto& h = s.show();
  // Newest first, each number in its own box.
  auto v3 = h->find(Query::text("v3")), v2 = h->find(Query::text("v2")), v1 = h->find(Query::text("v1"));
  ASSERT_TRUE(v3 && v2 && v1);
  EXPECT_LT(v3->frame.y, v2->frame.y);
  EXPECT_LT(v2->frame.y, v1->frame.y);
  auto description = h->find(Query::text("CUDA and Blender"));
  ASSERT_TRUE(description);
  EXPECT_EQ(description->tooltip, "CUDA and Blender");
  EXPECT_TRUE(s.has("Promoted 2 h ago \u00b7 12 GB"));
  EXPECT_EQ(h->findAll(Query::text("Promoted \u2014")).size(), 2u);  // no date, and one that does not parse
  int buttons = 0;
  // The text query can match the label inside a button as well as the button, so only nodes with
  // the button role are counted: one for each earlier version.
  for (const auto& n : h->findAll(Query::text("Start a machine from it"))) buttons += n.role == "button";
  EXPECT_EQ(buttons, 3);
  auto menu = h->find(Query::label("More for v2"));
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->tooltip, "More for v2");
  EXPECT_TRUE(s.has("Up to 5 versions are kept. The oldest goes when you save one past that."));
}

TEST(EnvironmentSection, RetentionSentence) {
  // Below the limit of 5 the sentence is general. From five completed versions on it names the
  // lowest number, v2 in the second row. The third row has six completed versions: the sentence
  // still says 5, which is the retention and not the count, and names v4.
  const std::pair<std::vector<std::int64_t>, std::string> cases[] = {
      {{1, 2, 3}, "Up to 5 versions are kept. The oldest goes when you save one past that."},
      {{6, 5, 4, 3, 2}, "5 versions are kept. Saving another drops v2."},
      {{9, 8, 7, 6, 5, 4}, "5 versions are kept. Saving another drops v4."},
  };
  for (const auto& [numbers, sentence] : cases) {
    std::vector<EnvVersion> versions;
    for (auto n : numbers) versions.push_back(version(n));
    versions.push_back(version(20, false));  // an unfinished one is not kept yet
    // The sentence is computed from the entry alone, so no host is needed.
    EXPECT_EQ(EnvironmentSection::retentionSentence(entryWith(versions, numbers.front())), sentence);
  }
}

TEST(EnvironmentSection, StartButtonsFollowTheMachineLimit) {
  struct Case {
    std::int64_t limit;
    // Machines that are not paused; the paused ones are added on top of these.
    int machines;
    bool enabled;
    int paused = 0;  // paused machines take no slot
  };
  // A limit of zero or below means no limit, so five machines on 0 and three on -1 leave the
  // button enabled. Otherwise it is enabled while the machines in use are fewer than the limit:
  // one running and two paused on a limit of 2 use one slot, but two running and one paused use
  // both.
  const Case cases[] = {{0, 5, true},  {-1, 3, true},   {2, 1, true},    {2, 2, false},
                        {2, 3, false}, {2, 1, true, 2}, {2, 2, false, 1}};
  for (const auto& c : cases) {
    auto e = entryWith({version(1), version(2)}, 2);
    e.machineLimit = c.limit;
    for (int i = 0; i < c.machines; ++i) e.machines.push_back(machineOn(1));
    for (int i = 0; i < c.paused; ++i) {
      e.machines.push_back(machineOn(1));
      // The second paused machine has its status in capitals. In the row with two of them,
      // counting "PAUSED" as running would make two machines on a limit of 2 and disable the
      // button.
      e.machines.back().machine.status = i == 0 ? "paused" : "PAUSED";
    }
    SectionHost s(e);
    auto& h = s.show();
    auto start = h->find(Query::text("Start a machine from it"));
    ASSERT_TRUE(start);
    // The enabled state is read from how the button is drawn, full or half opacity, and from the
    // tooltip that gives the reason.
    EXPECT_DOUBLE_EQ(start->opacity, c.enabled ? 1 : 0.5) << c.limit << "/" << c.machines;
    if (c.enabled) {
      EXPECT_FALSE(start->tooltip) << c.limit;
    } else {
      // The number in the sentence is the limit: the row with three machines on a limit of 2 also
      // reads 2.
      EXPECT_EQ(start->tooltip, "This workspace already runs 2 machines. Delete one to start another.");
    }
  }
}

TEST(EnvironmentSection, EachRowsStartButtonPinsItsOwnVersion) {
  std::vector<std::optional<std::int64_t>> pinned;
  // Records the version each time the sheet is built. A rebuild may add the same one again, so the
  // checks below look at the last element and not at the length.
  AttachMachineSheets sheets{.sheet = [&pinned](const AttachMachineSheets::Sheet& s) {
    pinned.push_back(s.pinnedEnv);
    return View(Button("Cancel attach", s.onCancel));
  }};
  SectionHost s(entryWith({version(1), version(2), version(3), version(4)}, 4), sheets);
  auto& h = s.show();
  std::vector<NodeInfo> buttons;
  for (const auto& n : h->findAll(Query::text("Start a machine from it")))
    if (n.role == "button") buttons.push_back(n);
  ASSERT_EQ(buttons.size(), 3u);
  // Sorts by top edge so that the index follows the rows on screen, whatever order findAll
  // returns.
  std::sort(buttons.begin(), buttons.end(), [](auto& a, auto& b) { return a.frame.y < b.frame.y; });
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    // All three buttons carry the same text, so a click by query could not choose between them.
    // The press goes to a point just inside the wanted button instead.
    const Point at{buttons[i].frame.x + 4, buttons[i].frame.y + 4};
    h->handle(MouseDown{at});
    h->handle(MouseUp{at});
    h.settle();
    ASSERT_FALSE(pinned.empty());
    // The rows run v3, v2, v1, so index 0 expects 3 and index 2 expects 1.
    EXPECT_EQ(pinned.back(), std::int64_t(3 - i));  // newest first
    // The sheet has to be closed before the next row's button is pressed.
    h->click(Query::text("Cancel attach"));
    h.settle();
  }
}

TEST(EnvironmentSection, BannersForNoticeAndSaveError) {
  SectionHost s(entryWith({version(1)}, 1));
  // Notices and errors are keyed by workspace id. The entry for ws-2 is there to show that the
  // section picks out its own.
  s.model.notice = std::map<std::string, std::string>{{"ws-1", "m2 is starting on v1."}, {"ws-2", "other"}};
  s.model.saveError = std::map<std::string, std::string>{{"ws-1", "Couldn't save the environment."}};
  s.model.saving = std::set<std::string>{"ws-1"};
  auto& h = s.show();
  EXPECT_TRUE(s.has("m2 is starting on v1."));
  EXPECT_FALSE(s.has("other"));
  EXPECT_FALSE(s.has("Couldn't save the environment."));  // hidden while a save is in flight
  // The error has been in the model all along; ending the save is enough to reveal it.
  s.model.saving = std::set<std::string>{};
  h.settle();
  auto banner = h->find(Query::text("Couldn't save the environment."));
  ASSERT_TRUE(banner);
  EXPECT_GT(banner->frame.y, h->find(Query::text("m2 is starting on v1."))->frame.y);
}

TEST(EnvironmentSection, RelativeTimesMoveWithTheTick) {
  // The clock starts at midnight, so v1 is 30 seconds old and v2 is dated 30 seconds ahead. After
  // 29 seconds v1 is 59 seconds old and still "just now"; one second more makes it 60, just as the
  // 30-second tick redraws the text.
  SectionHost s(entryWith(
      {version(1, true, "", 0, "2025-12-31T23:59:30Z"), version(2, false, "", 0, "2026-01-01T00:00:30Z")},
      1));
  auto& h = s.show();
  EXPECT_TRUE(s.has("Promoted just now \u00b7 the newest snapshot that finished"));
  EXPECT_TRUE(s.has("just now"));  // a date in the future
  h.advance(29s);
  EXPECT_TRUE(s.has("Promoted just now \u00b7 the newest snapshot that finished"));
  h.advance(1s);
  EXPECT_TRUE(s.has("Promoted 1 m ago \u00b7 the newest snapshot that finished"));
}

// Against the fake: the model is loaded from it and the sheets call it.
class EnvironmentSheetsTest : public ::testing::Test {
 protected:
  // The harness comes before the model, which is built from its services, and the host comes last.
  // Members are destroyed in reverse order, so each goes before what it uses.
  AppsHarness h;
  EnvironmentViewModel model{h.envServices()};
  bool confirming = false;
  std::vector<AttachMachineSheets::Sheet> attachShown;
  std::unique_ptr<HeadlessHost> host;

  // The fake is filled before the load, because the model shows what it read then. v2 is current,
  // so v1 is the only earlier row and its button and menu are the only ones of their kind. No
  // machines against a limit of 3 leaves the start button enabled.
  void SetUp() override {
    h.fake.addWorkstation(R"({"id":"ws-1","name":"Render farm","status":"running"})");
    h.apps.setEnvironment("ws-1", Doc::parse(R"({"versions": [
        {"version": 1, "completed": true, "description": "base"},
        {"version": 2, "completed": true}], "retention": 5, "current": 2})"));
    h.apps.setMachines("ws-1", Doc::parse(R"({"machines": [], "limit": 3})"));
    h.run(model.load(h.session));
  }
  // A small attach sheet that records what it was given and passes the pinned version straight
  // back with a fixed name and size. The buttons capture the sheet by value, since they are
  // pressed after this call has returned.
  AttachMachineSheets sheets() {
    return {.sheet = [this](const AttachMachineSheets::Sheet& s) {
      attachShown.push_back(s);
      return View(
          VStack(8, HAlign::leading, Text("Attach sheet"),
                 Button("Attach it", [s] { s.onAttach("m9", CatalogSize{.id = "small"}, s.pinnedEnv); }),
                 Button("Cancel attach", [s] { s.onCancel(); })));
    }};
  }
  HeadlessHost& show() {
    host = std::make_unique<HeadlessHost>(
        h.main, h.clock,
        [this] {
          // The page's flag, as view state that rebuilds when set.
          return Component([this](BuildContext& ctx) {
            // Setting the flag rebuilds the component, which copies it into `confirming`. The
            // member is therefore the value as of the last build, to be read after settle();
            // writing to it does not open or close the sheet.
            auto flag = ctx.state(false);
            confirming = flag.get();
            return VStack(8, HAlign::leading, Button("Open save", [flag] { flag.set(true); }),
                          WorkspaceEnvironmentBlock{h.session, std::string("ws-1"), &model, flag, sheets(),
                                                    h.main})
                .modifier(paletteTheme());
          });
        },
        Size{1040, 1200});
    settle();
    return *host;
  }
  // Harness first, then host: an answer from the fake changes the model, and the host then draws
  // the changed model. The reverse order could leave the view one step behind.
  void settle() {
    h.settle();
    host->settle();
  }
  bool has(const std::string& text) { return (*host)->find(Query::text(text)).has_value(); }
};

TEST_F(EnvironmentSheetsTest, DescribeFailureKeepsTheSheetAndAReopenStartsClean) {
  auto& v = show();
  ASSERT_TRUE(v->click(Query::label("More for v1")));
  settle();
  ASSERT_TRUE(v->click(Query::text("Describe")));
  settle();
  ASSERT_TRUE(has("Describe v1"));
  auto field = v->find(Query::label("What changed"));
  ASSERT_TRUE(field);
  EXPECT_EQ(field->text, "base");  // starts with the version's description

  // The last argument limits the refusal to one request, so the save after reopening gets through
  // with nothing to undo.
  h.apps.refuse("PATCH", "/v1/workspaces/ws-1/environment/1", 500, "", 1);
  v->click(Query::text("Save"));
  settle();
  EXPECT_TRUE(has("Describe v1"));
  ASSERT_TRUE(model.describeError.get());
  // The sheet shows the model's own sentence, so the wording is not repeated here.
  EXPECT_TRUE(has(*model.describeError.get()));

  v->click(Query::text("Cancel"));
  settle();
  EXPECT_FALSE(has("Describe v1"));
  v->click(Query::label("More for v1"));
  settle();
  v->click(Query::text("Describe"));
  settle();
  // Cancel and reopen must leave no trace of the failed attempt; otherwise the sheet would open
  // with an old error.
  EXPECT_FALSE(model.describeError.get());
  v->click(Query::text("Save"));
  settle();
  EXPECT_FALSE(has("Describe v1"));  // closed on success
}

TEST_F(EnvironmentSheetsTest, AttachSheetPinsTheRowsVersionAndClosesOnSuccess) {
  auto& v = show();
  ASSERT_TRUE(has("Start a machine from it"));
  // Seeded by hand so that the press has something to clear before the sheet is built.
  model.attachError = std::string("an earlier refusal");
  v->click(Query::text("Start a machine from it"));
  settle();
  ASSERT_FALSE(attachShown.empty());
  // The pinned version is the row's, v1, while v2 stays the current one. The sheet gets both,
  // along with the full list of versions.
  EXPECT_EQ(attachShown.back().pinnedEnv, 1);
  EXPECT_EQ(attachShown.back().currentEnv, 2);
  EXPECT_EQ(attachShown.back().versions.size(), 2u);
  EXPECT_FALSE(attachShown.back().error);  // the press cleared it

  v->click(Query::text("Cancel attach"));
  settle();
  EXPECT_FALSE(has("Attach sheet"));

  // Refuses one attach only. The second press of the same button is let through, so a single test
  // covers staying open and closing.
  h.apps.refuse("POST", "/v1/workspaces/ws-1/machines", 400, R"({"error":"no such size"})", 1);
  v->click(Query::text("Start a machine from it"));
  settle();
  v->click(Query::text("Attach it"));
  settle();
  EXPECT_TRUE(has("Attach sheet"));  // a refusal keeps it open with the model's error
  EXPECT_TRUE(attachShown.back().error);
  v->click(Query::text("Attach it"));
  settle();
  EXPECT_FALSE(has("Attach sheet"));
  // The refused request is not recorded, so one entry means that only the second press attached a
  // machine.
  ASSERT_EQ(h.apps.attached().size(), 1u);
  // The pin has to reach the request itself and not just the sheet.
  EXPECT_EQ(h.apps.attached()[0].value("env_version", 0), 1);
}

TEST_F(EnvironmentSheetsTest, SaveSheetClosesAtOnceAndThePendingVersionShows) {
  auto& v = show();
  v->click(Query::text("Open save"));
  settle();
  ASSERT_TRUE(confirming);
  ASSERT_TRUE(has("Save this as the environment"));
  EXPECT_TRUE(has("Everything installed since v2, and your dotfiles"));
  v->click(Query::label("What changed"));
  v->typeText("with Blender");
  // Typing rebuilds the sheet; the field must come back with the typed text and not with its empty
  // start.
  settle();
  ASSERT_TRUE(v->find(Query::label("What changed")));
  EXPECT_EQ(v->find(Query::label("What changed"))->text, "with Blender");
  v->click(Query::text("Save as v3"));
  settle();
  // The sheet closes through the page's flag, so the flag must be false again and not only the
  // sheet gone.
  EXPECT_FALSE(confirming);
  EXPECT_FALSE(has("Save this as the environment"));
  // v3 is drawn from the model after its reload, which shows that the fake took the save and
  // listed the version as unfinished.
  EXPECT_TRUE(has("v3 \u00b7 taking the snapshot"));
  EXPECT_EQ(h.apps.environment("ws-1")["versions"].back().value("description", ""), "with Blender");
}

TEST_F(EnvironmentSheetsTest, BlockStates) {
  auto& v = show();
  EXPECT_TRUE(has("v2"));
  // No workspace named: the first one in the model's list.
  auto first = std::make_unique<HeadlessHost>(
      h.main, h.clock,
      [this] {
        // The empty workspace id is what this host adds. It shares the model, which is already
        // loaded, with the page from show().
        return View(WorkspaceEnvironmentBlock{
            h.session, std::nullopt, &model, Binding<bool>::to(confirming), {}, h.main});
      },
      Size{1040, 1200});
  // The fixture's settle() covers the harness and its own host only, so an extra host has to be
  // settled separately.
  settle();
  first->settle();
  EXPECT_TRUE(first->window().find(Query::text("Earlier versions")));
  first.reset();
  // A workspace the list does not hold shows nothing, never another workspace's versions.
  auto unknown = std::make_unique<HeadlessHost>(
      h.main, h.clock,
      [this] {
        return View(WorkspaceEnvironmentBlock{
            h.session, std::string("ws-gone"), &model, Binding<bool>::to(confirming), {}, h.main});
      },
      Size{1040, 1200});
  settle();
  unknown->settle();
  // The earlier list and the empty sentence must both be absent: "Nothing saved yet" would be a
  // statement about a workspace that isn't there.
  EXPECT_FALSE(unknown->window().find(Query::text("Earlier versions")));
  EXPECT_FALSE(unknown->window().find(Query::text("Nothing saved yet")));
  unknown.reset();

  // With the list refused the load fails as a whole, so the block trades the versions it had for
  // the error and a Retry button.
  h.fake.route("GET", "/v1/workstations", testing::Reply{500, {}, ""});
  h.run(model.load(h.session));
  settle();
  ASSERT_TRUE(has("Couldn't load your workspaces."));
  // The 300 ms delay keeps the retry in flight long enough for the progress state to be seen.
  h.fake.route("GET", "/v1/workstations", testing::Reply{200, {}, R"({"workstations": []})", 300ms});
  v->click(Query::text("Retry"));
  host->settle();
  EXPECT_TRUE(v->find(Query::role("progress")));  // loading again until the answer comes
  // Runs virtual time until the delayed answer is in the model. An empty list is a loaded state
  // with its own sentence, not a failure.
  h.drive([&] { return model.state->value() && model.state->value()->empty(); });
  settle();
  EXPECT_TRUE(has("An environment belongs to a workspace, and you have none yet."));
}

}  // namespace
}  // namespace quarro::app
