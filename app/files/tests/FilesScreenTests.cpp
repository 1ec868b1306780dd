// The files page on the headless host: its states as a table, the resume failure, the credit sentence read
// from the fake orchestrator, and pictures in light and dark.
#include "files/FilesScreen.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "design/Palette.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"
#include "workspaces/tests/WorkspacesTestSupport.hpp"

namespace quarro::app {
namespace {

using namespace std::chrono_literals;
using namespace platform::ui;
using platform::dispatch::Async;
using quarro::testing::Reply;
using workspaces_testing::WorkspacesHarness;

// Tests FilesScreen at two levels: its static helpers against tables of cases, and whole pages on
// a headless host through the FilesPage fixture. The fixture writes cards straight into the view
// model's state, then a host is built, settled and searched by its visible text. A change to the
// model after that needs another settle before the page is read. Where a page talks to the
// service, the harness answers from routes set beforehand, and the tests count the requests it
// received.
const std::vector<std::pair<std::string, std::string>> kJson = {{"Content-Type", "application/json"}};

TEST(FilesScreen, StorageColumnsFollowBytesAndCatalogue) {
  Catalog catalog;
  catalog.sharedCentsPerGbMonth = 11.5;
  struct Case {
    std::optional<std::int64_t> bytes;
    bool withCatalog;
    std::vector<std::string> values;
    std::optional<std::string> rateSuffix;
  };
  // Sizes are in binary units, so 3LL << 30 is 3 GB. Unknown bytes put a dash in both Written and
  // Cost, while zero is a known size and costs $0.00. Without a catalogue, Cost and Rate are
  // dashes and the rate loses its suffix. A rate of 11.5 cents is shown as $0.12, yet the cost
  // comes from the unrounded rate: 3 x 11.5 = 34.5 cents, shown as $0.35, not $0.36.
  const std::vector<Case> cases = {
      {std::nullopt, true, {"\u2014", "\u2014", "$0.12"}, "per GB-month"},
      {0, true, {"Empty", "$0.00", "$0.12"}, "per GB-month"},
      {3LL << 30, true, {"3.0 GB", "$0.35", "$0.12"}, "per GB-month"},  // 34.5 cents rounds away from zero
      {20LL << 30, false, {"20 GB", "\u2014", "\u2014"}, std::nullopt},
      {5LL << 20, false, {"5 MB", "\u2014", "\u2014"}, std::nullopt},
  };
  for (auto& c : cases) {
    auto columns =
        FilesScreen::storageColumns(c.bytes, c.withCatalog ? std::optional(catalog) : std::nullopt);
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns[0].label, "Written");
    EXPECT_EQ(columns[1].label, "Cost");
    EXPECT_EQ(columns[2].label, "Rate");
    std::vector<std::string> values{columns[0].value, columns[1].value, columns[2].value};
    EXPECT_EQ(values, c.values);
    EXPECT_EQ(columns[2].suffix, c.rateSuffix);
    for (auto& col : columns) EXPECT_FALSE(col.struck);
  }
}

// The organization's sentence needs the credit reason, hasCredit and an organization all together;
// with either of the last two missing, the sentence about adding a card is used. A name of two
// spaces counts as blank and becomes "This organization". For the other reasons the credit and the
// organization make no difference.
TEST(FilesScreen, StoppedDetailByReasonAndCredit) {
  WorkspaceOrgRef blank{"o1", "  ", OrgRole::owner};
  WorkspaceOrgRef named{"o1", "Acme", OrgRole::owner};
  const std::string ranOut = "The credit ran out. Add a card and the workspace starts again.";
  struct Case {
    WorkspaceStopReason reason;
    bool hasCredit;
    std::optional<WorkspaceOrgRef> org;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {WorkspaceStopReason::subscription, true, named, "The subscription ended."},
      {WorkspaceStopReason::unknown, false, std::nullopt,
       "The files are there. Resume the workspace to look inside."},
      {WorkspaceStopReason::credit, false, named, ranOut},
      {WorkspaceStopReason::credit, true, std::nullopt, ranOut},
      {WorkspaceStopReason::credit, true, named,
       "Acme is out of credit. Add credit and the workspace starts again."},
      {WorkspaceStopReason::credit, true, blank,
       "This organization is out of credit. Add credit and the workspace starts again."},
  };
  for (auto& c : cases) EXPECT_EQ(FilesScreen::stoppedDetail(c.reason, c.hasCredit, c.org), c.detail);
}

// Each card holds 3 GB, which the page tests rely on: at the fixture's 11 cents per GB-month it
// must show "3.0 GB" and "$0.33".
WorkstationCardData card(std::string id, WorkstationStatus status) {
  WorkstationCardData c;
  c.id = std::move(id);
  c.name = "Render farm";
  c.status = status;
  c.sharedBytes = 3LL << 30;
  return c;
}

// Holds what a page needs and builds hosts on demand. Member order matters: the model is made from
// the harness's services and the credit model from the model's clients, so each must be declared
// after what it uses. The hosts come last and are therefore destroyed first, while the models
// their pages point to still exist.
class FilesPage : public ::testing::Test {
 protected:
  FilesPage() {
    model->auth = h.session;
    Catalog catalog;
    catalog.sharedCentsPerGbMonth = 11;
    model->catalog = catalog;
  }
  // Replaces the whole loaded list without a request. A host that already exists shows the new
  // cards after its next settle.
  void show(std::vector<WorkstationCardData> cards) {
    model->state =
        WorkstationsViewModel::ViewState{WorkstationsViewModel::ViewState::Loaded{std::move(cards)}};
  }
  // Hosts live until the test ends: a host dropped with its page's task still running leaves the task's
  // cancellation to a handler that outlives it.
  HeadlessHost* host(std::optional<std::string> id = "w1", Appearance look = Appearance::light) {
    auto page = [this, id] {
      return View(FilesScreen{h.session, model.get(), credit.get(), id,
                              [this](std::string shown) -> Async<void> {
                                // Records the id instead of opening anything, so a test can check
                                // which workspace was asked for without a mount or a file manager.
                                revealed.push_back(shown);
                                co_return;
                              },
                              h.main})
          .modifier(paletteTheme());
    };
    auto out = std::make_unique<HeadlessHost>(h.main, h.clock, page, Size{1280, 800}, look);
    (*out).settle();
    // The host is held by pointer, so the address returned stays valid when the vector grows with
    // further hosts.
    hosts.push_back(std::move(out));
    return hosts.back().get();
  }

  WorkspacesHarness h;
  std::unique_ptr<WorkstationsViewModel> model = std::make_unique<WorkstationsViewModel>(h.services());
  std::unique_ptr<FilesCreditModel> credit = std::make_unique<FilesCreditModel>(model->clients());
  std::vector<std::string> revealed;
  std::vector<std::unique_ptr<HeadlessHost>> hosts;
};

// Looks for both wanted and unwanted texts, since a page could show the right title and still keep
// a button from another state. The list holds just "w1", so the id "w9" must give the same page as
// no id at all.
TEST_F(FilesPage, EachStateShowsItsTitleAndButton) {
  struct Case {
    const char* what;
    std::optional<std::string> id;
    WorkstationStatus status;
    std::map<std::string, WorkstationsViewModel::Action> busy;
    std::vector<std::string> shown, hidden;
  };
  using A = WorkstationsViewModel::Action;
  const std::vector<Case> cases = {
      {"no workspace chosen",
       std::nullopt,
       WorkstationStatus::running,
       {},
       {"No workspace yet"},
       {"Files", "Written", "Open in file manager"}},
      {"unknown id", "w9", WorkstationStatus::running, {}, {"No workspace yet"}, {"Files", "Written"}},
      {"running",
       "w1",
       WorkstationStatus::running,
       {},
       {"Files", "Open it in the file manager", "Open in file manager", "Written", "3.0 GB", "$0.33", "$0.11",
        "per GB-month"},
       {"Resume", "No workspace yet"}},
      {"paused",
       "w1",
       WorkstationStatus::paused,
       {},
       {"Your workspace is stopped", "Resume", "The files are there. Resume the workspace to look inside."},
       {"Open in file manager"}},
      {"no capacity, resuming",
       "w1",
       WorkstationStatus::noCapacity,
       {{"w1", A::resume}},
       {"Starting"},
       {"Resume"}},
      {"provisioning",
       "w1",
       WorkstationStatus::provisioning,
       {},
       {"The folder appears when the workspace is up"},
       {"Resume", "Open in file manager"}},
      {"pending payment",
       "w1",
       WorkstationStatus::pendingPayment,
       {},
       {"The folder appears when the workspace is up"},
       {"Resume", "Open in file manager"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    show({card("w1", c.status)});
    // Assigned for each case, empty maps included, so the resume mark of the "no capacity" case
    // doesn't carry over to the cases after it.
    model->busyAction = c.busy;
    auto page = host(c.id);
    for (auto& t : c.shown) EXPECT_TRUE((*page)->find(Query::text(t))) << t;
    for (auto& t : c.hidden) EXPECT_FALSE((*page)->find(Query::text(t))) << t;
  }
}

// The mark for "w1" is a pause here, not a resume: Resume keeps its title instead of turning into
// "Starting", but a click on it must do nothing.
TEST_F(FilesPage, OpenRevealsAndAPauseUnderWayDisablesResume) {
  show({card("w1", WorkstationStatus::running)});
  auto page = host();
  (*page)->click(Query::text("Open in file manager"));
  (*page).settle();
  EXPECT_EQ(revealed, std::vector<std::string>{"w1"});

  // The same host is used again, so this also checks that a page already on screen follows the
  // card from running to paused.
  show({card("w1", WorkstationStatus::paused)});
  model->busyAction =
      std::map<std::string, WorkstationsViewModel::Action>{{"w1", WorkstationsViewModel::Action::pause}};
  (*page).settle();
  (*page)->click(Query::text("Resume"));
  (*page).settle();
  // The disabled button is judged by its effect: no wake request reached the service.
  EXPECT_EQ(h.count(h.us, "POST", "/v1/workstations/w1/wake"), 0);
}

TEST_F(FilesPage, FailedResumeShowsItsSentenceInAnAlertAndClearsTheModelsError) {
  h.list(workspaces_testing::workspace("w1", "paused"));
  // The route has to be in place before the click. The body is an empty object, so the sentence
  // expected below can't come from the reply; it has to be the app's own wording for a 409.
  h.us.route("POST", "/v1/workstations/w1/wake", Reply{409, kJson, "{}"});
  show({card("w1", WorkstationStatus::paused)});
  auto page = host();
  (*page)->click(Query::text("Resume"));
  // The request finishes some time after the click, so the page is settled again on each round
  // until the alert appears.
  ASSERT_TRUE(h.drive([&] {
    (*page).settle();
    return (*page)->find(Query::text("Action failed")).has_value();
  }));
  EXPECT_TRUE((*page)->find(Query::text("The workspace is busy. Refresh and try again.")));
  // Checked before OK is clicked: the model's error is already gone while the alert is still up,
  // so the alert can't depend on that field to keep its sentence.
  EXPECT_FALSE(model->actionError->has_value());
  (*page)->click(Query::text("OK"));
  (*page).settle();
  EXPECT_FALSE((*page)->find(Query::text("Action failed")));
}

// Runs the same stopped card for an owner and a member of one organization. The owner must get the
// sentence naming it, the member the general one about adding a card.
TEST_F(FilesPage, CreditStopNamesTheOwnedOrganizationOnceItsCreditIsRead) {
  // The balance is zero, but the answer is a successful read, and that is what allows the
  // organization to be named.
  h.us.route("GET", "/v1/orgs/o1/credit",
             Reply{200, kJson,
                   R"({"available_cents":0,"credit_cents":0,"tier":{"level":1,"machines_at_once":1,)"
                   R"("credit_per_30_days_cents":0,"need_paid_cents":0,"need_days":0}})"});
  for (auto role : {OrgRole::owner, OrgRole::member}) {
    auto c = card("w1", WorkstationStatus::paused);
    c.stopReason = WorkspaceStopReason::credit;
    c.org = WorkspaceOrgRef{"o1", "Acme", role};
    show({c});
    credit = std::make_unique<FilesCreditModel>(model->clients());
    auto page = host();
    const char* expected = role == OrgRole::owner
                               ? "Acme is out of credit. Add credit and the workspace starts again."
                               : "The credit ran out. Add a card and the workspace starts again.";
    // The owner's sentence depends on the credit reply, so the page is settled repeatedly until
    // the expected text is found.
    EXPECT_TRUE(h.drive([&] {
      (*page).settle();
      return (*page)->find(Query::text(expected)).has_value();
    })) << expected;
  }
  // One request over both rounds: the owner's page reads the credit and the member's page must not
  // ask for it.
  EXPECT_EQ(h.count(h.us, "GET", "/v1/orgs/o1/credit"), 1);
}

// Writes four pictures, the running and the stopped page in each appearance, under "showcase" in
// the build folder. Only the writing is checked; the images aren't compared with anything, so a
// change in looks has to be seen by eye.
TEST_F(FilesPage, RendersInLightAndDark) {
  auto folder = std::filesystem::path(QUARRO_BINARY_DIR) / "showcase";
  std::filesystem::create_directories(folder);
  for (auto [look, suffix] : {std::pair{Appearance::light, "light"}, std::pair{Appearance::dark, "dark"}}) {
    show({card("w1", WorkstationStatus::running)});
    auto page = host("w1", look);
    EXPECT_TRUE((*page)->writePng((folder / (std::string("files-page-") + suffix + ".png")).string()));
    show({card("w1", WorkstationStatus::paused)});
    (*page).settle();
    EXPECT_TRUE((*page)->writePng((folder / (std::string("files-stopped-") + suffix + ".png")).string()));
  }
}

}  // namespace
}  // namespace quarro::app
