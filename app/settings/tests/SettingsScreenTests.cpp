// The settings page on a signed-in session against the fake orchestrator and user pool: the eight sections
// and their details per sign-in provider, the loads in order whatever fails, the key and job e-mail
// sections' actions, the copy buttons, the terminal tail's buttons, the deletion dialog and the sheets'
// close actions; and the page in light and dark under build/.../showcase.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "quarro/platform/dispatch/VirtualClock.hpp"
#include "quarro/testing/FakeDeviceSessions.hpp"
#include "quarro/testing/FakeHttpServer.hpp"
#include "quarro/testing/FakeJobEmails.hpp"
#include "quarro/testing/FakeSSHKeys.hpp"

#include "account/tests/AccountTestSupport.hpp"
#include "design/Palette.hpp"
#include "design/tests/DesignTestSupport.hpp"
#include "jobs/JobEmailsViewModel.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"
#include "settings/AssistantCard.hpp"
#include "settings/SSHKeysViewModel.hpp"
#include "settings/SettingsLinks.hpp"
#include "settings/SettingsScreen.hpp"
#include "settings/tests/StoredSession.hpp"
#include "terminal/TerminalAccess.hpp"

namespace quarro::app {
namespace {

using namespace platform::ui;
using namespace std::chrono_literals;
using Json = nlohmann::json;

// Has no "identities" entry, which makes it an e-mail account. withProvider() adds one to a copy.
const Json kEmailAccount = {{"sub", "u-ada"}, {"email", "ada@example.com"}, {"name", "Ada Lovelace"}};

// Returns the same person signed in through an outside provider. Json::array is needed for the
// list of one object: with plain braces the library would decide by itself whether they mean an
// array or an object.
Json withProvider(const std::string& provider) {
  auto claims = kEmailAccount;
  claims["identities"] = Json::array({{{"providerName", provider}}});
  return claims;
}

// Whether the window shows the page or another one.
struct Showing : ObservableObject {
  // Setting it to false takes the settings page out of the window, and true shows it anew, which
  // is how the tests leave the page and come back.
  Published<bool> page{*this, true};
};

// The account harness extended with what the settings page needs: a stored session, fakes for
// devices, keys and job e-mails, a temporary home and a terminal model without a tool. Tests
// prepare the fakes, call open(), then act on the host and settle() before looking. The world must
// outlive the host, whose root function refers back to it.
struct SettingsWorld : account_testing::AccountHarness {
  SettingsWorld() {
    // The session made in open() carries this same token. If the two differed, the page's requests
    // would not be the ones the orchestrator accepts.
    us.requireToken(account_testing::kToken);
    // An output stream does not create directories, so without this writeSshConfig() would write
    // nothing and give no sign of it.
    std::filesystem::create_directories(home.path() / ".quarro");
  }

  // Signs in with the given claims and returns the page after its first loads. A null access means
  // the world's own terminal, and a null memory a page that remembers nothing. The session is
  // replaced on every call, so a second call in one world would leave the first host pointing at a
  // destroyed session; the tests open once per world.
  std::unique_ptr<HeadlessHost> open(const Json& claims = kEmailAccount,
                                     Appearance appearance = Appearance::light,
                                     std::optional<std::string> orgName = "Analytical Engines",
                                     bool noOrganization = false, double height = 3200,
                                     TerminalAccess* access = nullptr,
                                     std::shared_ptr<SettingsScreenMemory> memory = nullptr) {
    stored = std::make_unique<settings_testing::StoredSession>(main, clock, account_testing::kToken, claims,
                                                               us.baseUrl(), services().clients.session);
    // The root function copies this plain pointer; stored keeps the ownership.
    auto* auth = stored->session.get();
    auto host = std::make_unique<HeadlessHost>(
        main, clock,
        [=, this] {
          // The flag is read while the root is built, so a change to it rebuilds the window with
          // the other view.
          if (!*showing.page) return View(Text("elsewhere"));
          return View(SettingsScreen{.auth = auth,
                                     .orgName = orgName,
                                     .noOrganization = noOrganization,
                                     .services = services(),
                                     .main = main,
                                     .terminal = *(access ? access : &terminal),
                                     .defaults = stored->defaults,
                                     .analytics = stored->analytics,
                                     .memory = memory})
              .modifier(paletteTheme());
        },
        Size{1280, height}, appearance);
    // The page starts its loads when it appears. Settling here lets callers check results straight
    // after open().
    settle(*host);
    return host;
  }
  // Runs the fakes' answers in until the page stops changing: a fifth of a second at least, then until the
  // main executor has had nothing to do for five rounds in a row (ten seconds at most).
  void settle(HeadlessHost& host) {
    using namespace std::chrono;
    auto start = steady_clock::now();
    auto giveUp = start + seconds(10);
    // Counts idle rounds in a row. For example, work in the fourth round sets the count back to 0,
    // and five more idle rounds are needed. Five rounds of 10 ms could pass before a fake has
    // answered, which is why the 200 ms minimum also applies. The last condition ends the loop
    // even if work keeps arriving.
    for (int quiet = 0; (quiet < 5 || steady_clock::now() < start + 200ms) && steady_clock::now() < giveUp;) {
      host.settle();
      // The executor is given real time, up to 10 ms, because the fake servers answer over real
      // connections.
      quiet = main.runUntil(steady_clock::now() + 10ms) == 0 ? quiet + 1 : 0;
    }
    // Draws what the last round may have changed.
    host.settle();
  }
  // The orchestrator's requests in order of arrival, as "METHOD path". Those to /v1/events are
  // left out, because they would disturb the comparisons of order.
  std::vector<std::string> orchestratorCalls() {
    std::vector<std::string> out;
    for (auto& r : us.requests())
      if (r.path != "/v1/events") out.push_back(r.method + " " + r.path);
    return out;
  }
  // Counts since the world was built, not since the last check, so the expected numbers in the
  // tests add up.
  int count(const std::string& call) {
    auto calls = orchestratorCalls();
    return int(std::count(calls.begin(), calls.end(), call));
  }
  // Replaces the whole file. The temporary stream is closed at the end of the statement, so the
  // text is on disk before the page can read it.
  void writeSshConfig(const std::string& text) {
    std::ofstream(home.path() / ".quarro" / "ssh_config") << text;
  }

  // The three fakes are built on the base class's server, which is ready by then because bases are
  // constructed before members.
  quarro::testing::FakeDeviceSessions devices{us};
  quarro::testing::FakeSSHKeys keys{us};
  quarro::testing::FakeJobEmails jobEmails{us};
  // The page's clock. settle() measures by the real clock instead, since the fakes' replies take
  // real time.
  platform::dispatch::VirtualClock clock{[this] { main.poll(); }};
  // Must stay declared before terminal, whose services take home.path() while it is being
  // constructed.
  quarro::testing::TempDir home{"quarro-settings-home"};
  // Finds no tool, so any set-up ends as unavailable. Tests that need a tool build their own
  // TerminalAccess and hand it to open().
  TerminalAccess terminal{
      TerminalAccess::Services{.main = main,
                               .tool = [] { return std::optional<std::filesystem::path>(); },
                               .toolEnvironment = [] { return std::map<std::string, std::string>(); },
                               .computerName = [] { return std::string("desk"); },
                               .home = home.path()}};
  // Empty until open(), so the session, the defaults and the analytics in it can be used only
  // after that call.
  std::unique_ptr<settings_testing::StoredSession> stored;
  Showing showing;
};

bool shows(HeadlessHost& h, const std::string& text) {
  return h->find(Query::text(text)).has_value();
}

// Clicks the n-th button with this text from the top of the page.
void clickNth(HeadlessHost& h, const std::string& text, std::size_t n) {
  // A query by text alone would not say which of several equal buttons is meant, so they are
  // sorted by height on the page and counted from 0. If there are too few, at(n) throws and the
  // test fails.
  auto all = h->findAll(Query::role("button"));
  std::erase_if(all, [&](const NodeInfo& b) { return b.text != text; });
  std::sort(all.begin(), all.end(),
            [](const NodeInfo& a, const NodeInfo& b) { return a.frame.y < b.frame.y; });
  auto f = all.at(n).frame;
  Point centre{f.x + f.width / 2, f.y + f.height / 2};
  // Sends the press through the window at a point, as a real pointer would, so whatever lies on
  // top there receives it.
  h.window().handle(MouseDown{centre});
  h.window().handle(MouseUp{centre});
}

TEST(SettingsScreen, ShowsTheEightSectionsInOrderWithEachProvidersDetails) {
  const std::vector<std::string> titles = {"Profile",         "Appearance",           "Security",
                                           "SSH keys",        "Connect an assistant", "Job emails",
                                           "Usage analytics", "Delete account"};
  struct Case {
    const char* name;
    Json claims;
    std::optional<std::string> orgName;
    bool noOrganization;
    std::string profile, security;
  };
  // The organization values vary along with the provider: with a name, without one, and with
  // noOrganization set. The eight sections must be there in all four cases.
  const Case cases[] = {
      {"email", kEmailAccount, "Analytical Engines", false, "Your name, email, and photo.",
       "Password, two-factor, and signed-in devices."},
      {"google", withProvider("Google"), std::nullopt, true, "Managed by Google",
       "Devices signed in to your account."},
      {"github", withProvider("GitHub"), "Lab", false, "Managed by GitHub",
       "Devices signed in to your account."},
      {"other", withProvider("Okta"), std::nullopt, false, "Managed by Okta",
       "Devices signed in to your account."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsWorld w;
    auto h = w.open(c.claims, Appearance::light, c.orgName, c.noOrganization);
    EXPECT_TRUE(shows(*h, "Settings"));
    EXPECT_TRUE(shows(*h, "Profile and account"));
    // Starts below any real position. Requiring each title to lie strictly lower than the one
    // before proves the order, not just that the titles exist.
    double last = -1;
    for (const auto& title : titles) {
      auto found = (*h)->find(Query::text(title));
      ASSERT_TRUE(found) << title;
      EXPECT_GT(found->frame.y, last) << title;
      last = found->frame.y;
    }
    EXPECT_TRUE(shows(*h, c.profile));
    EXPECT_TRUE(shows(*h, c.security));
    EXPECT_TRUE(shows(*h, SettingsScreen::versionLine()));
    // After the loop, last is the position of "Delete account", so the version line has to come
    // below the final section's title.
    EXPECT_GT((*h)->find(Query::text(SettingsScreen::versionLine()))->frame.y, last);
  }
}

TEST(SettingsScreen, LoadsEachModelInTurnWhateverFailsAndAgainWhenShownAgain) {
  SettingsWorld w;
  // Set before the page opens, so that the very first request in the sequence is the one that
  // fails.
  w.devices.refuse("GET", 500);
  w.writeSshConfig("Host render-box render.ws.example\nHost lab lab.ws.example\n");
  auto h = w.open();
  // Compares the full list, so an extra, missing or reordered request fails. The 500 for the
  // sessions must not keep the three later loads from running.
  EXPECT_EQ(w.orchestratorCalls(), (std::vector<std::string>{"GET /v1/sessions", "GET /v1/account/job-emails",
                                                             "GET /v1/orgs", "GET /v1/account/ssh-keys"}));
  EXPECT_TRUE(shows(*h, "Couldn't load devices."));
  EXPECT_FALSE(shows(*h, "No active sessions."));  // a failure, not an empty list
  // Only the names after "Host" are listed, in file order, without their addresses.
  EXPECT_EQ(*w.terminal.hosts, (std::vector<std::string>{"render-box", "lab"}));
  // The two-factor state was read (the user pool answered "off": Enable is offered).
  EXPECT_TRUE(shows(*h, "Enable"));

  w.showing.page = false;
  w.settle(*h);
  EXPECT_TRUE(shows(*h, "elsewhere"));
  // Changed while the page is away, so the new content can be seen only if coming back reads the
  // file again.
  w.writeSshConfig("Host lab lab.ws.example\n");
  w.showing.page = true;
  w.settle(*h);
  // One load for each time the page was shown; leaving the page adds none.
  EXPECT_EQ(w.count("GET /v1/sessions"), 2);
  EXPECT_EQ(w.count("GET /v1/account/ssh-keys"), 2);
  EXPECT_EQ(*w.terminal.hosts, (std::vector<std::string>{"lab"}));
}

TEST(SettingsScreen, TheTwoFactorStateIsAskedOnlyAfterTheDeviceListHasEnded) {
  SettingsWorld w;
  // Replaces the fake's immediate answer with one that is held back for 1.5 seconds, which leaves
  // a period in which the device list is still loading.
  w.us.route(
      "GET", "/v1/sessions",
      quarro::testing::Reply{200, {{"Content-Type", "application/json"}}, R"({"sessions":[]})", 1500ms});
  // The user pool's operations are told apart by a header, not by path. A request without that
  // header counts as an empty text and does not match.
  auto asked = [&] {
    auto all = w.pool.requests();
    return std::any_of(all.begin(), all.end(), [](const quarro::testing::RecordedRequest& r) {
      return r.header("X-Amz-Target").value_or("").ends_with("GetUser");
    });
  };
  // Returns before the slow answer: with nothing to do, settle() is done after about 200 ms, well
  // short of the 1500 ms delay.
  auto h = w.open();
  ASSERT_EQ(w.count("GET /v1/sessions"), 1);
  EXPECT_FALSE(asked());
  // A limit in real time, so a missing request ends in a failed expectation and not in an endless
  // loop.
  auto end = std::chrono::steady_clock::now() + 10s;
  while (!asked() && std::chrono::steady_clock::now() < end) w.settle(*h);
  EXPECT_TRUE(asked());
  EXPECT_TRUE(shows(*h, "Enable"));
}

TEST(SettingsScreen, TheNameFieldFollowsTheSessionsName) {
  SettingsWorld w;
  auto h = w.open();
  // The first field on the page is the name.
  auto nameField = [&] { return (*h)->findAll(Query::role("textField")).at(0); };
  EXPECT_EQ(nameField().text, "Ada Lovelace");
  // The same person with a new name, as a renewed sign-in token would bring it. The field was not
  // edited, so it has to take the new name over.
  w.stored->session->applyClaims(
      settings_testing::idToken({{"sub", "u-ada"}, {"email", "ada@example.com"}, {"name", "Ada King"}}));
  w.settle(*h);
  EXPECT_EQ(nameField().text, "Ada King");
}

TEST(SettingsScreen, ComingBackKeepsTypedTextAndEarlierValuesOnlyWithTheShellsMemory) {
  for (bool remembered : {true, false}) {
    SCOPED_TRACE(remembered ? "with memory" : "without");
    SettingsWorld w;
    // Served by the first load only; the list is made to fail before the page returns.
    w.devices.add({{"id", "d1"}, {"label", "Ada's desk"}, {"current", true}});
    // Held outside the page, so it survives while "elsewhere" is shown. With a null pointer, what
    // the page held is lost when it goes away.
    auto memory = remembered ? std::make_shared<SettingsScreenMemory>() : nullptr;
    auto h = w.open(kEmailAccount, Appearance::light, std::nullopt, false, 3200, nullptr, memory);
    auto name = [&] { return (*h)->findAll(Query::role("textField")).at(0); };
    auto f = name().frame;
    // Four units inside the right edge, behind the end of the text. The caret lands after
    // "Lovelace", so typing appends instead of splitting the name.
    Point end{f.x + f.width - 4, f.y + f.height / 2};
    h->window().handle(MouseDown{end});
    h->window().handle(MouseUp{end});
    (*h)->typeText(" King");
    w.settle(*h);
    ASSERT_EQ(name().text, "Ada Lovelace King");
    w.showing.page = false;
    w.settle(*h);
    // While the page is away the device list fails to load: only remembered models still show the device.
    w.devices.refuse("GET", 500);
    w.showing.page = true;
    w.settle(*h);
    // Memory does not replace loading: the list is asked for again in both cases.
    EXPECT_EQ(w.count("GET /v1/sessions"), 2);
    // The typed name was never saved, so without memory the field goes back to the session's "Ada
    // Lovelace".
    EXPECT_EQ(name().text, remembered ? "Ada Lovelace King" : "Ada Lovelace");
    // With memory the earlier device stays listed under the error line; without it there is
    // nothing to show but the error.
    EXPECT_EQ(shows(*h, "Ada's desk"), remembered);
    EXPECT_TRUE(shows(*h, "Couldn't load devices."));
  }
}

TEST(SettingsScreen, AFailedKeyOrJobEmailLoadIsShownAsAFailure) {
  SettingsWorld w;
  w.keys.refuse("GET", 500);
  w.jobEmails.refuse("GET", 503);
  auto h = w.open();
  EXPECT_TRUE(shows(*h, SSHKeysViewModel::loadFailure));
  EXPECT_TRUE(shows(*h, JobEmailsViewModel::loadFailure));
  // After a failed load the user's setting is unknown, so this option must not appear as if it had
  // been chosen.
  for (const auto& b : (*h)->findAll(Query::role("button")))
    EXPECT_FALSE(b.selected && b.text.find("Jobs over two minutes") != std::string::npos);
}

TEST(SettingsScreen, KeysAreAddedAndRemovedFromTheSection) {
  SettingsWorld w;
  auto h = w.open();
  EXPECT_FALSE((*h)->find(Query::label("Remove Laptop")));
  auto add = testing::node(*h, Query::text("Add key"));
  // Nothing has been entered yet, so there is no key to add.
  EXPECT_FALSE(add.enabled);
  // The click gives the field the focus, and typeText() goes to whichever field has it.
  ASSERT_TRUE((*h)->click(Query::label("Public key")));
  (*h)->typeText("ssh-ed25519 AAAAC3NzaNew ada@desk");
  ASSERT_TRUE((*h)->click(Query::label("Key name")));
  (*h)->typeText("Laptop");
  // Lets the page take in the typed text and enable the button before it is clicked.
  w.settle(*h);
  ASSERT_TRUE((*h)->click(Query::text("Add key")));
  w.settle(*h);
  // Ends the test if the key did not arrive, since the next line reads the first entry.
  ASSERT_EQ(w.keys.keys().size(), 1u);
  EXPECT_EQ(w.keys.keys()[0]["label"], "Laptop");
  // The name typed above has become part of the new row's button label, so the section shows the
  // key without being reopened.
  EXPECT_TRUE((*h)->find(Query::label("Remove Laptop")));
  ASSERT_TRUE((*h)->click(Query::label("Remove Laptop")));
  w.settle(*h);
  // Checked on the server's side too: a row that merely vanished from the page would not be
  // enough.
  EXPECT_TRUE(w.keys.keys().empty());
  EXPECT_FALSE((*h)->find(Query::label("Remove Laptop")));
}

TEST(SettingsScreen, JobEmailRowsSaveTheChoiceAndPutItBackOnAFailure) {
  SettingsWorld w;
  // Set before opening, so the page has to show the account's stored choice.
  w.jobEmails.set("failures");
  auto h = w.open();
  // A row's button text joins its title and its explanation, hence "Only failures At any length."
  // as one string.
  auto selected = [&] {
    std::vector<std::string> out;
    for (const auto& b : (*h)->findAll(Query::role("button")))
      if (b.selected && b.text != "System") out.push_back(b.text);  // the theme switch's choice
    return out;
  };
  EXPECT_EQ(selected(), std::vector<std::string>{"Only failures At any length."});
  (*h)->click(Query::text("Only failures"));
  w.settle(*h);
  // Clicking the choice that is already selected sends no request.
  EXPECT_EQ(w.count("PUT /v1/account/job-emails"), 0);
  (*h)->click(Query::text("Every job"));
  w.settle(*h);
  EXPECT_EQ(w.jobEmails.setting(), "all");
  EXPECT_EQ(selected(), std::vector<std::string>{"Every job However short."});
  // From here on saving fails, while the server still holds "all". The click on Nothing must
  // therefore end with Every job selected again and an error line.
  w.jobEmails.refuse("PUT", 500);
  (*h)->click(Query::text("Nothing"));
  w.settle(*h);
  EXPECT_EQ(selected(), std::vector<std::string>{"Every job However short."});
  EXPECT_TRUE(shows(*h, "Couldn't save that. Try again."));
}

TEST(SettingsScreen, CopyButtonsPutTheirTextOnTheClipboardAndTheAssistantOnesExcludeEachOther) {
  SettingsWorld w;
  auto h = w.open();
  // Set by hand, because a set-up in this world has no tool and would not reach ready.
  w.terminal.status = TerminalAccess::Status{TerminalAccess::Status::Kind::ready};
  w.settle(*h);
  auto labels = [&] {
    std::vector<std::string> out;
    for (const auto& b : (*h)->findAll(Query::role("button")))
      if (b.text == "Copy" || b.text == "Copied") out.push_back(b.text);
    return out;
  };
  // In page order: the install command, the connector address, the server entry.
  EXPECT_EQ(labels(), (std::vector<std::string>{"Copy", "Copy", "Copy"}));
  // One click and what must follow it: the index among the three copy buttons, the text on the
  // clipboard and the three labels afterwards.
  struct Step {
    int button;
    std::string copied;
    std::vector<std::string> after;
  };
  // The two assistant buttons share one mark: copying the address turns the server entry's button
  // back to Copy. The install command keeps its own, so after the third step both 0 and 1 read
  // Copied, and the fourth step resets 1 but not 0.
  const Step steps[] = {
      {2, AssistantCard::localServerEntry, {"Copy", "Copy", "Copied"}},
      {1, SettingsLinks::hostedConnector(), {"Copy", "Copied", "Copy"}},
      {0, TerminalAccess::installCommand(), {"Copied", "Copied", "Copy"}},
      {2, AssistantCard::localServerEntry, {"Copied", "Copy", "Copied"}},
  };
  for (const auto& s : steps) {
    // Searched anew for every step and filtered by both labels, so the index still means the same
    // button once some of them read Copied.
    auto copy = (*h)->findAll(Query::role("button"));
    std::erase_if(copy, [](const NodeInfo& b) { return b.text != "Copy" && b.text != "Copied"; });
    auto f = copy.at(s.button).frame;
    Point centre{f.x + f.width / 2, f.y + f.height / 2};
    h->window().handle(MouseDown{centre});
    h->window().handle(MouseUp{centre});
    w.settle(*h);
    EXPECT_EQ(h->clipboard().text(), s.copied);
    EXPECT_EQ(labels(), s.after);
  }
  (*h)->click(Query::text("Add in Claude →"));
  EXPECT_EQ(h->openedURLs(), std::vector<std::string>{SettingsLinks::directoryUrl()});
}

// Both buttons run the set-up, but only Refresh loads the key list a second time.
TEST(SettingsScreen, RefreshSetsUpAgainAndReloadsTheKeysTryAgainOnlySetsUp) {
  SettingsWorld w;
  auto h = w.open();
  ASSERT_EQ(w.count("GET /v1/account/ssh-keys"), 1);
  struct Case {
    TerminalAccess::Status before;
    std::string button;
    // A running total that includes the load from opening the page: still 1 after Try again, 2
    // after Refresh. The cases share one world, so their order matters.
    int keyLoads;
  };
  const Case cases[] = {{TerminalAccess::Status::failed("no network"), "Try again", 1},
                        {TerminalAccess::Status{TerminalAccess::Status::Kind::ready}, "Refresh", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    // The state decides which button is offered: a failure gives Try again, ready gives Refresh.
    w.terminal.status = c.before;
    w.settle(*h);
    ASSERT_TRUE((*h)->click(Query::text(c.button)));
    w.settle(*h);
    // This test's computer has no tool: the set-up ran and says so.
    EXPECT_EQ(w.terminal.status->kind, TerminalAccess::Status::Kind::unavailable);
    EXPECT_EQ(w.count("GET /v1/account/ssh-keys"), c.keyLoads);
  }
}

TEST(SettingsScreen, TheDeletionDialogKeepsItsErrorUntilCancelledNotWhenDismissed) {
  struct Case {
    const char* name;
    bool cancel;  // else a click on the dim around the dialog
    bool errorAfter;
  };
  const Case cases[] = {{"cancel", true, false}, {"dismiss", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsWorld w;
    // An owned organization with nobody else in it, unlike the one with other members that makes
    // the card refuse.
    w.usOrgs.addOrg({{"id", "org-solo"}, {"name", "Solo"}, {"role", "owner"}, {"people", 1}});
    auto h = w.open();
    ASSERT_TRUE((*h)->click(Query::label("Delete account")));
    w.settle(*h);
    ASSERT_TRUE(shows(*h, "Delete your account?"));
    // Nothing answers the deletion's own requests here: it fails and the dialog says so.
    auto buttons = (*h)->findAll(Query::role("button"));
    // Matches by part of the text and keeps both buttons with these words. A plain query could not
    // say which of the two is meant.
    std::erase_if(buttons,
                  [](const NodeInfo& b) { return b.text.find("Delete account") == std::string::npos; });
    ASSERT_EQ(buttons.size(), 2u);  // the card's, and the dialog's over it
    auto f = buttons.back().frame;
    Point centre{f.x + f.width / 2, f.y + f.height / 2};
    h->window().handle(MouseDown{centre});
    h->window().handle(MouseUp{centre});
    w.settle(*h);
    EXPECT_TRUE(shows(*h, "Delete your account?"));
    // Counts by color and opening words, so it covers the dialog and the card alike without fixing
    // the full sentence.
    auto errors = [&] {
      int n = 0;
      for (const auto& t : (*h)->findAll(Query::role("text")))
        if (t.color == testing::light(testing::pal().error) && t.text.starts_with("Couldn't")) ++n;
      return n;
    };
    ASSERT_EQ(errors(), 1);  // in the dialog only; the card hides its line while the dialog is up
    if (c.cancel) {
      ASSERT_TRUE((*h)->click(Query::text("Cancel")));
    } else {
      // A point near the window's corner, outside the dialog, so the press lands on the dim.
      h->window().handle(MouseDown{{4, 4}});
      h->window().handle(MouseUp{{4, 4}});
    }
    w.settle(*h);
    EXPECT_FALSE(shows(*h, "Delete your account?"));
    // Cancelling clears the error. Dismissing keeps it, and the card, no longer hiding its line
    // behind an open dialog, shows it.
    EXPECT_EQ(errors(), c.errorAfter ? 1 : 0);
  }
}

TEST(SettingsScreen, SheetsOpenFromTheirButtonsAndTheirCloseActionResetsTheirModels) {
  SettingsWorld w;
  auto h = w.open();
  struct Case {
    std::string opener;
    // The position among buttons with the same text: of the two that read Change, the e-mail's
    // comes first and the password's is further down, in Security.
    std::size_t nth;
    std::string sheet;
    // False for two-factor, whose sheet starts without a field of its own, so no field may hold
    // the typed text there.
    bool opensOnAField;
  };
  const Case cases[] = {{"Change", 0, "Change email", true},
                        {"Change", 1, "Change password", true},
                        {"Enable", 0, "Set up two-factor", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sheet);
    clickNth(*h, c.opener, c.nth);
    w.settle(*h);
    EXPECT_TRUE(shows(*h, c.sheet));
    // What was typed is gone when the sheet opens again: the close action reset the model.
    (*h)->click(Query::role("textField"));
    (*h)->typeText("typed");
    w.settle(*h);
    // Includes the page's own fields, so the check asks whether any field holds the text, not
    // whether all do.
    auto fields = (*h)->findAll(Query::role("textField"));
    EXPECT_EQ(std::any_of(fields.begin(), fields.end(), [](const NodeInfo& f) { return f.text == "typed"; }),
              c.opensOnAField);
    ASSERT_TRUE((*h)->click(Query::text("Cancel")));
    w.settle(*h);
    EXPECT_FALSE(shows(*h, c.sheet));
    // The page has stayed in place since the first opening, so its models are the same ones. An
    // empty field can come only from the reset on closing.
    clickNth(*h, c.opener, c.nth);
    w.settle(*h);
    for (const auto& field : (*h)->findAll(Query::role("textField"))) EXPECT_NE(field.text, "typed");
    ASSERT_TRUE((*h)->click(Query::text("Cancel")));
    w.settle(*h);
  }
}

TEST(SettingsScreen, TheThemeAndAnalyticsSwitchesStoreAtOnce) {
  SettingsWorld w;
  auto h = w.open();
  auto& defaults = w.stored->defaults;
  // Opening the page must not write a default; the key appears with the first choice.
  EXPECT_EQ(defaults.string("quarro.theme"), std::nullopt);
  struct Step {
    std::string choice, stored;
  };
  // Each choice differs from the one before, so every click is a real change.
  for (const auto& step : {Step{"Dark", "dark"}, Step{"System", "system"}, Step{"Light", "light"}}) {
    ASSERT_TRUE((*h)->click(Query::text(step.choice)));
    w.settle(*h);
    EXPECT_EQ(defaults.string("quarro.theme"), step.stored);
    for (const auto& b : (*h)->findAll(Query::role("button")))
      if (b.text == "System" || b.text == "Light" || b.text == "Dark") {
        EXPECT_EQ(b.selected, b.text == step.choice);
      }
  }
  auto toggle = testing::node(*h, Query::label("Send usage analytics"));
  // The switch is on at the start, so the first click below turns it off and the second turns it
  // on again.
  EXPECT_EQ(toggle.accessibilityValue, "1");
  for (bool on : {false, true}) {
    ASSERT_TRUE((*h)->click(Query::label("Send usage analytics")));
    w.settle(*h);
    EXPECT_EQ(defaults.boolValue("quarro.analytics.enabled"), on);
    EXPECT_EQ(testing::node(*h, Query::label("Send usage analytics")).accessibilityValue, on ? "1" : "0");
  }
}

// Runs the built command-line tool as a separate process against the fakes: it trades the refresh
// token for an access token, registers this computer's key and reads the workspaces. The tool must
// have been built before this test runs.
TEST(SettingsScreen, TheRealToolSetsUpFromTheTailAndRefreshListsThisComputersKey) {
  SettingsWorld w;
  // The sign-in service's token endpoint, which the tool trades the handed-over refresh token at.
  auto certs = quarro::testing::TestCertificates::make(w.dir.path().string());
  // Serves with certificates made for this test. The tool accepts them because SSL_CERT_FILE below
  // names their issuer's file.
  quarro::testing::FakeHttpServer signin{quarro::testing::FakeHttpServer::Options{true, certs}};
  // The access token returned is the one the orchestrator demands, so the tool's later calls are
  // accepted just like the page's.
  signin.route("POST", "/oauth2/token",
               quarro::testing::Reply{200,
                                      {{"Content-Type", "application/json"}},
                                      R"({"access_token":")" + account_testing::kToken +
                                          R"(","expires_in":3600,"id_token":")" +
                                          settings_testing::idToken(kEmailAccount) + R"("})"});
  // Has to come before the environment is put together, which takes the port the server listens
  // on.
  signin.start();
  auto json = [](std::string body) {
    return quarro::testing::Reply{200, {{"Content-Type", "application/json"}}, std::move(body)};
  };
  // The answers for one running workspace named "Dev", from which the page later shows the command
  // "ssh dev".
  w.us.route("GET", "/v1/workstations", json(R"({"workstations":[{"id":"w1","name":"Dev","slug":"dev1"}]})"));
  w.us.route("GET", "/v1/workstations/w1",
             json(R"({"workstation":{"id":"w1"},"runtime":{"phase":"running","node_ip":"10.1.2.3",)"
                  R"("ssh":{"hostname":"dev1.ws.example","port":22}}})"));
  w.us.route("GET", "/v1/workspaces/w1/machines", json(R"({"machines":[],"limit":0})"));
  // HOME is the temporary directory, so the tool works on files there and not on those of the
  // person running the tests.
  auto env = std::map<std::string, std::string>{
      {"HOME", w.home.path().string()},
      {"PATH", "/usr/local/bin:/usr/bin:/bin"},
      {"QUARRO_API", w.us.baseUrl()},
      {"QUARRO_COGNITO_DOMAIN", "127.0.0.1:" + std::to_string(signin.port())},
      {"QUARRO_CLIENT_ID", "test-client"},
      {"QUARRO_TELEMETRY", "0"},
      {"SSL_CERT_FILE", certs.caPemFile},
      {"LANG", "C.UTF-8"}};
  TerminalAccess tool{TerminalAccess::Services{
      .main = w.main,
      .tool = [] { return std::optional(std::filesystem::path(QUARRO_BINARY_DIR) / "bin" / "quarro"); },
      .toolEnvironment = [env] { return env; },
      .computerName = [] { return std::string("desk"); },
      .home = w.home.path()}};
  // Created before the page and the tool start, so it covers the whole run.
  account_testing::LogCapture log;
  auto h = w.open(kEmailAccount, Appearance::light, std::nullopt, false, 3200, &tool);
  // Keeps the page running until the condition holds, for at most 30 seconds. The condition is
  // asked once more at the end, so a success during the last round still counts.
  auto until = [&](const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < end) w.settle(*h);
    return done();
  };
  // Puts up the Try again button. The unusual message also lets the wait below tell this state
  // from a fresh failure.
  tool.status = TerminalAccess::Status::failed("earlier");
  w.settle(*h);
  ASSERT_TRUE((*h)->click(Query::text("Try again")));
  // The old status can linger for a moment after the click, so the run has ended only when the
  // status is neither the earlier failure nor working. A new failure ends the wait as well, and
  // the next check prints its message.
  ASSERT_TRUE(until([&] {
    return *tool.status != TerminalAccess::Status::failed("earlier") &&
           tool.status->kind != TerminalAccess::Status::Kind::working;
  }));
  ASSERT_EQ(tool.status->kind, TerminalAccess::Status::Kind::ready) << tool.status->message;
  EXPECT_TRUE(shows(*h, "ssh dev"));
  // The tool registered this computer's key; Try again does not reload the list, Refresh does.
  ASSERT_EQ(w.keys.keys().size(), 1u);
  // The key is on the server under the computer's name, but the page's list still dates from when
  // it was opened.
  EXPECT_FALSE((*h)->find(Query::label("Remove desk")));
  ASSERT_TRUE((*h)->click(Query::text("Refresh")));
  ASSERT_TRUE(until([&] { return (*h)->find(Query::label("Remove desk")).has_value(); }));
  // The second set-up must recognise the key it registered before and not add another.
  EXPECT_EQ(w.keys.keys().size(), 1u);  // registered once
  EXPECT_EQ(tool.status->kind, TerminalAccess::Status::Kind::ready);
  // The handed-over session and the tokens it was traded for never reach the log (which did record the run).
  EXPECT_NE(log.text().find("signed in from the stored session"), std::string::npos);
  for (const auto& secret : {std::string("refresh-1"), account_testing::kToken})
    EXPECT_EQ(log.text().find(secret), std::string::npos) << secret;
}

// The detail line is taken from the tool's output, or from its exit code if it said nothing.
TEST(SettingsScreen, AToolThatFailsShowsItsOwnLastWordsUnderTheFixedSentence) {
  struct Case {
    const char* name;
    std::string script;  // the stand-in tool's body
    std::string shown;
  };
  // The first case loses its "quarro: " prefix. The silent one falls back to "exit 3". The last
  // one uses standard output, where the blank line at the end is passed over and the line before
  // it is shown.
  const Case cases[] = {
      {"refused", "echo 'quarro: the handed-over session was refused: expired' >&2; exit 1",
       "the handed-over session was refused: expired"},
      {"silent", "exit 3", "exit 3"},
      {"stdout only", "printf 'working\\nno workspace reachable\\n\\n'; exit 2", "no workspace reachable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsWorld w;
    auto script = w.home.path() / "quarro-stand-in";
    // The script first reads its input to the end, so the app does not write into a closed pipe
    // when the tool exits early. The stream is closed with this statement; a file still open for
    // writing could not be run.
    std::ofstream(script) << "#!/bin/sh\ncat > /dev/null\n" << c.script << "\n";
    // Includes the right to execute, which a newly written file does not have.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    TerminalAccess tool{
        TerminalAccess::Services{.main = w.main,
                                 .tool = [script] { return std::optional(script); },
                                 .toolEnvironment =
                                     [] {
                                       // Enough for the shell script to find cat; nothing is taken
                                       // from the test's own environment.
                                       return std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin"}};
                                     },
                                 .computerName = [] { return std::string("desk"); },
                                 .home = w.home.path()}};
    // Makes the page offer Refresh, the button used to start the script.
    tool.status = TerminalAccess::Status{TerminalAccess::Status::Kind::ready};
    auto h = w.open(kEmailAccount, Appearance::light, std::nullopt, false, 3200, &tool);
    ASSERT_TRUE((*h)->click(Query::text("Refresh")));
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (tool.status->kind != TerminalAccess::Status::Kind::failed &&
           std::chrono::steady_clock::now() < end)
      w.settle(*h);
    // Tells a real failure status from a wait that merely ran out after 20 seconds.
    ASSERT_EQ(tool.status->kind, TerminalAccess::Status::Kind::failed);
    EXPECT_TRUE(shows(*h, "This computer has no key of its own yet. Paste one above, or try again."));
    ASSERT_TRUE(shows(*h, c.shown));
    // The tool's words are shown in the error color, as a line apart from the fixed sentence
    // above.
    EXPECT_EQ(testing::node(*h, Query::text(c.shown)).color, testing::light(testing::pal().error));
    EXPECT_TRUE(shows(*h, "Try again"));
  }
}

TEST(SettingsScreen, ShowcaseInLightAndDark) {
  auto folder = std::filesystem::path(QUARRO_BINARY_DIR) / "showcase";
  std::filesystem::create_directories(folder);
  for (auto appearance : {Appearance::light, Appearance::dark}) {
    // A new world for each picture, with data for the sections that would otherwise be empty. All
    // of it is prepared before open(), which loads it.
    SettingsWorld w;
    w.keys.add({{"id", "k1"},
                {"label", "Desk"},
                {"fingerprint", "SHA256:Zq3x7v0V4YbEoGk2Jp9c"},
                {"key_type", "ssh-ed25519"},
                {"created_at", "2025-03-05T12:00:00Z"}});
    w.devices.add({{"id", "d1"}, {"label", "This computer"}, {"platform", "linux"}, {"current", true}});
    // Five hosts, so the picture shows the terminal part with a longer list.
    w.writeSshConfig(
        "Host render-box r.example\nHost lab l.example\nHost notes n.example\nHost a a\nHost b b\n");
    w.terminal.status = TerminalAccess::Status{TerminalAccess::Status::Kind::ready};
    // A lower window than the usual 3200, as the picture takes in the window's full height.
    auto h = w.open(kEmailAccount, appearance, "Analytical Engines", false, 2900);
    auto name = appearance == Appearance::light ? "settings-page-light.png" : "settings-page-dark.png";
    ASSERT_TRUE(h->window().writePng((folder / name).string()));
  }
}

}  // namespace
}  // namespace quarro::app
