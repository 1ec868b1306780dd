// The two-factor sheets over the settings page against the fake user pool: the QR code as drawn read back
// by zbarimg and enabled with oathtool's code, the key area's states, the steps, the refusals, and the key
// dropped however the enrolment sheet goes away.
#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>
#include "quarro/platform/process/Run.hpp"

#include "account/TOTPQRCode.hpp"
#include "account/TwoFactorViewModel.hpp"
#include "settings/TwoFactorSheets.hpp"
#include "settings/tests/SheetTestSupport.hpp"

namespace quarro::app {
namespace {

using namespace sheet_testing;
using account_testing::kToken;
using namespace std::chrono_literals;

// Walks the entries of PATH and stops at the first that holds the program as an executable. The
// loop also runs for a start equal to the length, and the step past the last entry ends it:
// "/a:/b" has length 5, so start goes 0, 3, 6. An unset PATH counts as empty.
bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "";
  for (std::size_t start = 0; start <= rest.size();) {
    auto end = rest.find(':', start);
    // Needed before the step to the next entry: npos + 1 wraps round to 0, and the walk would
    // start over without end.
    if (end == std::string::npos) end = rest.size();
    if (::access((rest.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Gives the program's standard output without its final line breaks. A failed start or exit comes
// back as text such as "<zbarimg failed>", so the caller's comparison fails and names the program.
std::string runTool(std::string program, std::vector<std::string> arguments) {
  platform::process::LaunchOptions options{.program = std::move(program), .arguments = std::move(arguments)};
  auto ran = platform::process::run(options);
  if (!ran || !ran->status.success()) return "<" + options.program + " failed>";
  auto out = ran->standardOutput;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The enrolment sheet on a page, with its model in the test's hands. The model is built from the
// harness's services, so the harness has to be declared first.
class EnrollSheet : public ::testing::Test {
 protected:
  SheetHarness s;
  std::shared_ptr<TwoFactorViewModel> model = std::make_shared<TwoFactorViewModel>(s.h.services());

  // Puts the sheet on the page, with cancelEnroll() as the step for when it goes away. The code
  // step and the code are copied into the builder, which is used again after this call has
  // returned, whenever the page shows the sheet anew.
  void show(bool atCodeStep = false, std::string code = {}) {
    s.show(
        [this, atCodeStep, code](std::function<void()> onClose) {
          return View(TwoFactorEnrollSheet{model, s.h.session, onClose, atCodeStep, code, s.h.main});
        },
        [this] { model->cancelEnroll(); });
  }
  // Waits for the key to reach the model; it does not look at what is drawn.
  bool keyShown() {
    return s.waitFor([&] { return model->secret->has_value(); });
  }
  // Takes the short name of the operation, while the request header read in sentCode() carries the
  // service's prefix as well.
  int calls(const std::string& target) {
    auto all = s.h.pool.targets();
    return int(std::count(all.begin(), all.end(), target));
  }
  std::string sentCode() {
    std::string out = "<none>";
    for (auto& r : s.h.pool.requests())
      if (r.header("X-Amz-Target") == "AWSCognitoIdentityProviderService.VerifySoftwareToken")
        out = nlohmann::json::parse(r.body)["UserCode"].get<std::string>();
    return out;
  }
};

TEST_F(EnrollSheet, TheDrawnCodeScansAndItsAuthenticatorCodeTurnsTwoFactorOn) {
  if (!onPath("zbarimg") || !onPath("oathtool")) GTEST_SKIP() << "needs zbarimg and oathtool";
  // Starts before the sheet is shown, so anything logged while the key is fetched is caught too.
  account_testing::LogCapture logs;
  show();
  ASSERT_TRUE(keyShown());
  // Taken from the pool and not from the model, so the picture and the text are compared with what
  // the server issued.
  auto secret = s.h.pool.pendingSecret(kToken);
  ASSERT_TRUE(secret);

  auto picture = s.h.dir.path() / "enroll.png";
  ASSERT_TRUE(s.window().writePng(picture.string()));
  // The picture is decoded by an outside program, which proves that the code as drawn can be
  // scanned. The @ of the address has to appear as %40 in the label.
  EXPECT_EQ(runTool("zbarimg", {"--raw", "-q", picture.string()}),
            "otpauth://totp/Quarro:ada%40example.com?secret=" + *secret + "&issuer=Quarro");
  auto key = s.window().find(Query::text(*secret));
  ASSERT_TRUE(key) << "the key is shown as text";
  EXPECT_TRUE(key->textSelectable);
  EXPECT_TRUE(s.shows("Can't scan? Enter this key:"));
  // The user copies the key into an authenticator instead of scanning.
  s.window().handle(MouseDown{{key->frame.x + 1, key->frame.midY()}, MouseButton::left, 3});
  KeyDown copy;
  copy.key = Key::character;
  copy.character = U'c';
  copy.modifiers = Modifiers::control;
  s.window().handle(copy);
  // From here on the test works with the copied text, as a user with an authenticator would.
  EXPECT_EQ(s.host->clipboard().text(), *secret);

  s.window().click(Query::text("Continue"));
  s.host->settle();
  EXPECT_TRUE(s.shows("Enter the 6-digit code from your authenticator app."));
  // Made from the clipboard, not from the pool's secret, and only now because such a code is valid
  // for a short time.
  auto code = runTool("oathtool", {"--totp", "-b", s.host->clipboard().text().value_or("")});
  s.typeInto(0, code);
  s.window().click(Query::text("Enable"));
  ASSERT_TRUE(s.waitFor([&] { return s.page.closes == 1; }));
  EXPECT_TRUE(s.h.pool.mfaEnabled(kToken));
  EXPECT_TRUE(model->isEnabled());
  // The star reads the model's field, which is itself optional, so this checks that no key is left
  // after success.
  EXPECT_FALSE(*model->secret);
  EXPECT_FALSE(*model->qr);
  // Neither the key nor the code may reach the log, since either would help someone else to sign
  // in.
  EXPECT_EQ(logs.text().find(*secret), std::string::npos);
  EXPECT_EQ(logs.text().find(code), std::string::npos);
}

TEST_F(EnrollSheet, TheKeyAreaShowsTheFirstStateThatApplies) {
  struct Case {
    const char* name;
    bool qr, busy;
    std::optional<std::string> error;
    bool secret;
    std::vector<std::string> shown, hidden;
    bool progress, continueEnabled;
  };
  const std::string noQr = "Couldn't show the QR code \u2014 enter the key below.";
  // Progress comes before the note about a missing QR code: a busy model with a key but no picture
  // shows progress and not the note. Continue depends on the key alone, so it is enabled in the
  // three rows that have one, the busy row included, and disabled while fetching and after a
  // failed fetch.
  const Case cases[] = {
      {"fetching", false, true, std::nullopt, false, {}, {noQr, "Can't scan? Enter this key:"}, true, false},
      {"key with QR",
       true,
       false,
       std::nullopt,
       true,
       {"Can't scan? Enter this key:", "JBFHX9CSUMMI2IFV"},
       {noQr},
       false,
       true},
      {"key without QR",
       false,
       false,
       std::nullopt,
       true,
       {noQr, "Can't scan? Enter this key:", "JBFHX9CSUMMI2IFV"},
       {},
       false,
       true},
      {"fetch failed",
       false,
       false,
       "Couldn't start two-factor setup.",
       false,
       {"Couldn't start two-factor setup."},
       {noQr, "Can't scan? Enter this key:"},
       false,
       false},
      {"busy with a key", false, true, std::nullopt, true, {"JBFHX9CSUMMI2IFV"}, {noQr}, true, true},
  };
  // The fetch the sheet starts waits long enough for the states below to be set by hand.
  s.h.pool.delay("AssociateSoftwareToken", 60s);
  show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One sheet serves all the rows, so each row sets all four fields; one left out would keep the
    // value of the row before.
    model->secret = c.secret ? std::optional<std::string>("JBFHX9CSUMMI2IFV") : std::nullopt;
    model->qr = c.qr ? TOTPQRCode::image("otpauth://totp/Quarro:x?secret=JBFHX9CSUMMI2IFV") : nullptr;
    model->busy = c.busy;
    model->error = c.error;
    s.host->settle();
    EXPECT_TRUE(s.shows("Set up two-factor"));
    for (auto& t : c.shown) EXPECT_TRUE(s.shows(t)) << t;
    for (auto& t : c.hidden) EXPECT_FALSE(s.shows(t)) << t;
    auto qr = s.window().find(Query::label("QR code"));
    EXPECT_EQ(qr.has_value(), c.qr);
    // The size can be read only where a code is drawn; whether there should be one is checked just
    // above.
    if (qr) {
      EXPECT_EQ(qr->frame.size(), (Size{196, 196}));
    }
    EXPECT_EQ(s.window().findAll(Query::role("progress")).size(), c.progress ? 1u : 0u);
    ASSERT_TRUE(s.button("Continue"));
    EXPECT_EQ(s.button("Continue")->enabled, c.continueEnabled);
    // Cancel works in every state, so a slow or failed fetch cannot hold the user in the sheet.
    EXPECT_TRUE(s.button("Cancel")->enabled);
  }
}

TEST_F(EnrollSheet, ContinueAndBackSwitchStepsWithoutARequest) {
  show();
  ASSERT_TRUE(keyShown());
  // The key's own request is already in this list; comparing it again at the end shows that
  // changing steps adds nothing.
  auto before = s.h.pool.targets();
  s.window().click(Query::text("Continue"));
  s.host->settle();
  s.typeInto(0, "12");
  // Set by hand, so an error can be shown without sending a code.
  model->error = std::string("Wrong code. Check it and retry.");
  s.host->settle();
  EXPECT_TRUE(s.shows("Wrong code. Check it and retry."));
  s.window().click(Query::text("Back"));
  s.host->settle();
  EXPECT_TRUE(s.window().find(Query::label("QR code")));
  // Going back clears the error, so the old refusal does not appear again when the user returns to
  // the code.
  EXPECT_FALSE(*model->error);
  s.window().click(Query::text("Continue"));
  s.host->settle();
  EXPECT_EQ(s.fieldTexts(), std::vector<std::string>{"12"}) << "the typed code stays";
  EXPECT_FALSE(s.shows("Wrong code. Check it and retry."));
  EXPECT_EQ(s.h.pool.targets(), before);
}

TEST_F(EnrollSheet, TheCodeFieldHasTheKeyboardWheneverItsStepShows) {
  show();
  ASSERT_TRUE(keyShown());
  s.window().click(Query::text("Continue"));
  s.host->settle();
  // No field is clicked first, so the text arrives only if the step gave its field the keyboard.
  s.window().typeText("12");
  s.host->settle();
  EXPECT_EQ(s.fieldTexts(), std::vector<std::string>{"12"});
  s.window().click(Query::text("Back"));
  s.host->settle();
  s.window().click(Query::text("Continue"));
  s.host->settle();
  s.window().typeText("34");
  s.host->settle();
  // The second visit has to add to the kept text: "12" and then "34" gives "1234". A field that
  // selected its content on focus would end with "34".
  EXPECT_EQ(s.fieldTexts(), std::vector<std::string>{"1234"});
}

TEST_F(EnrollSheet, OpenedAtTheCodeStepItsFieldHasTheKeyboard) {
  // Does not wait for the key, so the field has to take typing even while the fetch may be under
  // way.
  show(true);
  s.window().typeText("56");
  s.host->settle();
  EXPECT_EQ(s.fieldTexts(), std::vector<std::string>{"56"});
}

TEST_F(EnrollSheet, EnableSendsTheCodeAsTypedAndAStepBackKeepsTheSheetOpen) {
  struct Case {
    std::string typed;
    std::string error;
  };
  // The code is not checked or trimmed before it is sent: the empty text and " 12 34 " with its
  // blanks both reach the pool, and the pool's own message is shown.
  const Case cases[] = {
      {"", "1 validation error detected: Value at 'userCode' failed to satisfy constraint"},
      {"000000", "Wrong code. Check it and retry."},
      {" 12 34 ", "1 validation error detected: Value at 'userCode' failed to satisfy constraint"},
  };
  show(true);
  ASSERT_TRUE(keyShown());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // Without this the wait below could end at once on the error of the row before, and the sent
    // code would be read too early.
    model->error = std::nullopt;
    s.host->settle();
    s.clearField(0);
    s.typeInto(0, c.typed);
    s.window().click(Query::text("Enable"));
    // Both conditions are needed: the request has ended, and it ended with an error.
    ASSERT_TRUE(s.waitFor([&] { return !*model->busy && model->error->has_value(); }));
    EXPECT_EQ(sentCode(), c.typed);
    EXPECT_TRUE(s.shows(c.error));
    EXPECT_TRUE(s.shows("Enter the 6-digit code from your authenticator app."));
    EXPECT_EQ(s.page.closes, 0);
  }
  EXPECT_FALSE(s.h.pool.mfaEnabled(kToken));
  EXPECT_TRUE(*model->secret) << "a refused code keeps the key for another try";
}

TEST_F(EnrollSheet, BusyEnableReadsVerifyingAndCannotBePressed) {
  show(true, "123456");
  // The fetch has to be over before busy is set by hand, because its end would clear the flag
  // again.
  ASSERT_TRUE(keyShown());
  model->busy = true;
  s.host->settle();
  ASSERT_TRUE(s.button("Verifying…"));
  EXPECT_FALSE(s.button("Verifying…")->enabled);
  // Disabled but not faded, so the word about the progress stays fully readable.
  EXPECT_EQ(s.button("Verifying…")->opacity, 1);
  EXPECT_TRUE(s.button("Back")->enabled);
  s.window().click(Query::text("Verifying…"));
  s.host->settle();
  // A press on the disabled button must not send a code, although a full one is typed in.
  EXPECT_EQ(calls("VerifySoftwareToken"), 0);
}

// The key leaves the model whichever way the sheet goes: its Cancel, the page hiding it, or closing while
// the key is still being fetched. The next showing fetches a new one.
TEST_F(EnrollSheet, TheKeyIsDroppedHoweverTheSheetCloses) {
  // The closing actions refer to the fixture and run later, inside the loop.
  struct Case {
    const char* name;
    bool closeWhileFetching;
    std::function<void()> close;
  };
  const Case cases[] = {
      {"Cancel", false, [this] { s.window().click(Query::text("Cancel")); }},
      {"Escape", false, [this] { s.window().pressKey(Key::escape); }},
      {"hidden by the page", false, [this] { s.page.showing = false; }},
      {"closed while fetching", true, [this] { s.page.showing = false; }},
  };
  // Each showing asks for one key, so this is also the number of requests expected so far: 4 after
  // the rows and 5 after the last showing.
  int fetches = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The row before has hidden the sheet, so the page has to be set to showing again.
    s.page.showing = true;
    if (c.closeWhileFetching) s.h.pool.delay("AssociateSoftwareToken", 300ms);
    show();
    ++fetches;
    if (c.closeWhileFetching) {
      // Closing only after the request has reached the pool makes sure the fetch is really under
      // way and not merely about to start.
      ASSERT_TRUE(s.waitFor([&] { return calls("AssociateSoftwareToken") == fetches; }));
    } else {
      ASSERT_TRUE(keyShown());
    }
    c.close();
    s.host->settle();
    EXPECT_FALSE(s.shows("Set up two-factor"));
    EXPECT_FALSE(*model->secret);
    EXPECT_FALSE(*model->qr);
    if (c.closeWhileFetching) {
      // The late reply is not kept.
      ASSERT_TRUE(s.waitFor([&] { return !*model->busy; }));
      // The condition never holds, so this just lets 400 ms pass, longer than the 300 ms delay; a
      // late reply would have arrived by then.
      s.h.drive([] { return false; }, 400ms);
      s.host->settle();
      EXPECT_FALSE(*model->secret);
      EXPECT_FALSE(*model->busy);
      EXPECT_FALSE(*model->error) << "an abandoned fetch leaves nothing to show";
    }
  }
  // The key issued for the last closed sheet, read before the next showing replaces it in the
  // pool.
  auto last = s.h.pool.pendingSecret(kToken);
  s.page.showing = true;
  show();
  ASSERT_TRUE(keyShown());
  EXPECT_EQ(calls("AssociateSoftwareToken"), fetches + 1);
  EXPECT_NE(*model->secret, last);
}

// Closing and opening again is how a slow or failed fetch is retried: the first fetch, ended with the
// sheet, must not end the second one's progress.
TEST_F(EnrollSheet, ReopenedWhileTheFirstKeyIsFetchedItWaitsForTheNewKey) {
  s.h.pool.delay("AssociateSoftwareToken", 200ms);
  show();
  ASSERT_TRUE(s.waitFor([&] { return calls("AssociateSoftwareToken") == 1; }));
  // Hides the sheet while the first reply is still held back for 200 ms.
  s.page.showing = false;
  s.host->settle();
  // The second fetch takes much longer, which opens a span where the first reply is due and the
  // second is not.
  s.h.pool.delay("AssociateSoftwareToken", 1500ms);
  s.page.showing = true;
  s.host->settle();
  ASSERT_TRUE(s.waitFor([&] { return calls("AssociateSoftwareToken") == 2; }));
  s.h.drive([] { return false; }, 500ms);  // past the first fetch's delay
  s.host->settle();
  // About 500 ms into the second fetch the first one, with its 200 ms, is over. Busy can still be
  // true only on behalf of the second, which needs 1500 ms.
  EXPECT_TRUE(*model->busy);
  EXPECT_EQ(s.window().findAll(Query::role("progress")).size(), 1u);
  EXPECT_FALSE(s.shows("Couldn't show the QR code \u2014 enter the key below."));
  ASSERT_TRUE(keyShown());
  // The pool keeps the key it issued last, so a match shows that the first sheet's key was not
  // taken over.
  EXPECT_EQ(*model->secret, s.h.pool.pendingSecret(kToken));
  EXPECT_FALSE(*model->busy);
}

TEST_F(EnrollSheet, AKeyAlreadyHeldIsShownWithoutAsking) {
  // Set before the sheet is shown, because the sheet asks for a key at its showing only when none
  // is held.
  model->secret = std::string("JBFHX9CSUMMI2IFV");
  show();
  EXPECT_TRUE(s.shows("JBFHX9CSUMMI2IFV"));
  EXPECT_TRUE(s.button("Continue")->enabled);
  EXPECT_TRUE(s.h.pool.targets().empty());
}

// The confirmation for turning two-factor off, shown before each test body starts, so the tests
// begin with the sheet already open.
class DisableSheet : public ::testing::Test {
 protected:
  SheetHarness s;
  std::shared_ptr<TwoFactorViewModel> model = std::make_shared<TwoFactorViewModel>(s.h.services());

  void SetUp() override {
    s.show([this](std::function<void()> onClose) {
      return View(TwoFactorDisableSheet{model, s.h.session, onClose, s.h.main});
    });
  }
};

TEST_F(DisableSheet, TurnOffClosesOnlyWhenTwoFactorIsOff) {
  EXPECT_TRUE(s.shows("Turn off two-factor?"));
  EXPECT_TRUE(s.shows("You'll sign in with just your password. You can turn it back on anytime."));
  // Refuses one request: the second press below goes through without the refusal being lifted.
  s.h.pool.refuse("SetUserMFAPreference", 400, R"({"__type":"LimitExceededException","message":"Later."})");
  s.window().click(Query::text("Turn off"));
  // Waits for the end of the failed request, so the check that the sheet did not close is made
  // after the reply and not before it.
  ASSERT_TRUE(s.waitFor([&] { return !*model->busy && model->error->has_value(); }));
  EXPECT_TRUE(s.shows("Too many attempts. Please try again later."));
  EXPECT_EQ(s.page.closes, 0);

  // The test never loads the state, so it is set to on by hand; otherwise finding it off at the
  // end would prove nothing.
  model->enabled = TwoFactorViewModel::State::loaded(true);
  s.window().click(Query::text("Turn off"));
  ASSERT_TRUE(s.waitFor([&] { return s.page.closes == 1; }));
  EXPECT_FALSE(model->isEnabled());
  EXPECT_FALSE(s.h.pool.mfaEnabled(kToken));
}

TEST_F(DisableSheet, BusyTurnOffReadsTurningOffAndCannotBePressed) {
  // Set without a request, so the pool's list stays empty unless the press below sends something.
  model->busy = true;
  s.host->settle();
  ASSERT_TRUE(s.button("Turning off…"));
  EXPECT_FALSE(s.button("Turning off…")->enabled);
  EXPECT_TRUE(s.button("Cancel")->enabled);
  s.window().click(Query::text("Turning off…"));
  s.host->settle();
  EXPECT_TRUE(s.h.pool.targets().empty());
  // Cancel still closes the sheet while the model is busy, and reports it exactly once.
  s.window().click(Query::text("Cancel"));
  s.host->settle();
  EXPECT_EQ(s.page.closes, 1);
}

}  // namespace
}  // namespace quarro::app
