// The e-mail and password sheets over the settings page against the fake user pool: each step's texts and
// buttons, the busy titles, what a failure keeps, and that a success closes the sheet and the next opening
// starts afresh.
#include <gtest/gtest.h>

#include "account/ChangePasswordViewModel.hpp"
#include "account/EmailChangeViewModel.hpp"
#include "account/TwoFactorViewModel.hpp"
#include "settings/ChangeEmailSheet.hpp"
#include "settings/ChangePasswordSheet.hpp"
#include "settings/TwoFactorSheets.hpp"
#include "settings/tests/SheetTestSupport.hpp"

namespace quarro::app {
namespace {

using namespace sheet_testing;
using account_testing::kToken;
using Step = EmailChangeViewModel::Step;

class EmailSheet : public ::testing::Test {
 protected:
  // The harness has to be declared before the model, because the model is built from the harness's
  // services.
  SheetHarness s;
  std::shared_ptr<EmailChangeViewModel> model = std::make_shared<EmailChangeViewModel>(s.h.services());

  // Bo exists so that one address is already taken; the table below types it to get the "already
  // in use" error.
  void SetUp() override {
    s.h.pool.addUser("tok-bo",
                     {.sub = "u-bo", .email = "bo@example.com", .name = "Bo", .password = "bo-pass-1"});
    // Refreshing the profile here copies the pool's current address into the session, which is how
    // a confirmed change becomes visible in session->mail.
    s.h.session->onRefreshProfile = [this] {
      s.h.session->mail = s.h.pool.attribute(kToken, "email").value_or("");
    };
    s.show(
        [this](std::function<void()> onClose) {
          // The current address is read from the session each time the sheet is built, so a
          // reopened sheet gets the new one.
          return View(ChangeEmailSheet{model, s.h.session, s.h.session->mail, onClose, s.h.main});
        },
        [this] { model->reset(); });
  }
  // Presses a button by its title and waits until the model is no longer busy, so callers can
  // check the outcome straight away. A failed ASSERT leaves only this helper; the calling test
  // carries on.
  void press(const std::string& title) {
    ASSERT_TRUE(s.window().click(Query::text(title))) << title;
    ASSERT_TRUE(s.waitFor([&] { return !*model->busy; }));
  }
};

// The button is enabled even for an address that cannot be accepted, because the check runs on the
// press. The last row has blanks around the address: the model keeps them as typed and still moves
// on to the code step.
TEST_F(EmailSheet, SendCodeIsAlwaysPressableAndTheModelJudgesTheAddress) {
  struct Case {
    std::string typed;
    std::optional<std::string> error;
    Step step;
  };
  const Case cases[] = {
      {"", "Enter a valid email address.", Step::enterEmail},
      {"bo@example.com", "That email is already in use.", Step::enterEmail},
      {"  ada@new.example ", std::nullopt, Step::enterCode},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // Each row starts from a fresh model, so an error or a step left by the row before cannot
    // satisfy the checks.
    model->reset();
    s.host->settle();
    EXPECT_TRUE(s.shows("Change email"));
    EXPECT_TRUE(s.shows(
        "We'll send a code to the new address. Your current email (ada@example.com) stays active until you "
        "confirm."));
    s.typeInto(0, c.typed);
    EXPECT_EQ(*model->newEmail, c.typed);
    ASSERT_TRUE(s.button("Send code"));
    EXPECT_TRUE(s.button("Send code")->enabled);
    press("Send code");
    EXPECT_EQ(*model->step, c.step);
    if (c.error) {
      EXPECT_TRUE(s.shows(*c.error));
      EXPECT_TRUE(s.shows("Change email"));
    } else {
      EXPECT_TRUE(s.shows("Enter the code"));
      EXPECT_TRUE(s.shows("We sent a code to " + c.typed + ". Enter it to confirm the change."))
          << "the address as typed, blanks included";
      EXPECT_FALSE(s.button("Cancel")) << "the code step is left with Back or a confirmation";
    }
  }
}

// Walks to the code step, fails there, and goes back. Index 0 is the address field on the first
// step and the code field on the second, since each step shows a single field.
TEST_F(EmailSheet, BackKeepsWhatWasTypedAndClearsTheError) {
  s.typeInto(0, "ada@new.example");
  press("Send code");
  s.typeInto(0, "000000");
  press("Confirm");
  EXPECT_TRUE(s.shows("Wrong code. Check it and retry."));
  EXPECT_TRUE(s.shows("Enter the code")) << "a wrong code keeps the code step";
  EXPECT_EQ(s.fieldTexts(), std::vector<std::string>{"000000"});

  s.window().click(Query::text("Back"));
  s.host->settle();
  EXPECT_TRUE(s.shows("Change email"));
  EXPECT_EQ(s.fieldTexts(), std::vector<std::string>{"ada@new.example"});
  EXPECT_FALSE(s.shows("Wrong code. Check it and retry."));
  // The wrong code survives in the model although the first step has no field for it, and the pool
  // still holds the old address.
  EXPECT_EQ(*model->code, "000000");
  EXPECT_EQ(s.h.pool.attribute(kToken, "email"), "ada@example.com");
}

// The log capture comes first so that it covers both sending and confirming. The code is typed
// with a blank on either side, so the test also shows that such blanks do not make it wrong.
TEST_F(EmailSheet, TheRightCodeClosesTheSheetAndTheNextOpeningStartsAfresh) {
  account_testing::LogCapture logs;
  s.typeInto(0, "ada@new.example");
  press("Send code");
  // The code is taken from the fake pool, which stands in for the user's mailbox.
  auto code = s.h.pool.emailCode(kToken);
  ASSERT_TRUE(code);
  s.typeInto(0, " " + *code + " ");
  press("Confirm");
  EXPECT_EQ(s.page.closes, 1);
  EXPECT_FALSE(s.shows("Enter the code"));
  EXPECT_EQ(s.h.session->mail, "ada@new.example");
  // The search is for the bare code, so it would be found in the log with or without the blanks.
  EXPECT_EQ(logs.text().find(*code), std::string::npos);

  // Presents the sheet again as the page would; the model is the same object, so blank fields show
  // that it was reset.
  s.page.showing = true;
  s.host->settle();
  EXPECT_TRUE(s.shows("Change email"));
  EXPECT_EQ(s.fieldTexts(), std::vector<std::string>{""});
  EXPECT_FALSE(*model->error);
}

// An address is typed first, so the empty list of pool calls shows that Cancel drops it without
// sending anything.
TEST_F(EmailSheet, CancelOnlyCloses) {
  s.typeInto(0, "ada@new.example");
  s.window().click(Query::text("Cancel"));
  s.host->settle();
  EXPECT_EQ(s.page.closes, 1);
  EXPECT_FALSE(s.shows("Change email"));
  EXPECT_TRUE(s.h.pool.targets().empty());
}

// Escape closes each account sheet the way its close action does, whichever step shows, also from a field
// that has the keyboard.
TEST(AccountSheets, EscapeClosesEverySheet) {
  // The models of one showing, made once as the settings page makes them.
  struct Models {
    std::shared_ptr<EmailChangeViewModel> email;
    std::shared_ptr<ChangePasswordViewModel> password;
    std::shared_ptr<TwoFactorViewModel> twoFactor;
  };
  using Sheet = std::function<View(SheetHarness&, Models&, std::function<void()>)>;
  // fromField types into the first field before Escape is pressed, which puts the keyboard in that
  // field.
  struct Case {
    const char* name;
    std::string title;
    bool fromField;
    Sheet sheet;
  };
  // Sets the model's step while the view is built, so the code step can be shown without sending a
  // code first.
  auto email = [](Step step) -> Sheet {
    return [step](SheetHarness& s, Models& m, std::function<void()> onClose) {
      m.email->step = step;
      return View(ChangeEmailSheet{m.email, s.h.session, "ada@example.com", onClose, s.h.main});
    };
  };
  // The two-factor step is kept in the sheet's state and not in the model, so it is chosen through
  // the sheet's own field.
  auto enroll = [](bool atCodeStep) -> Sheet {
    return [atCodeStep](SheetHarness& s, Models& m, std::function<void()> onClose) {
      return View(TwoFactorEnrollSheet{m.twoFactor, s.h.session, onClose, atCodeStep, "", s.h.main});
    };
  };
  // The two-factor key and turn-off dialogs have no text field, so their rows press Escape without
  // typing.
  const Case cases[] = {
      {"email", "Change email", true, email(Step::enterEmail)},
      {"email code", "Enter the code", false, email(Step::enterCode)},
      {"password", "Change password", true,
       [](SheetHarness& s, Models& m, std::function<void()> onClose) {
         return View(ChangePasswordSheet{m.password, s.h.session, onClose, s.h.main});
       }},
      {"two-factor key", "Set up two-factor", false, enroll(false)},
      {"two-factor code", "Set up two-factor", true, enroll(true)},
      {"two-factor off", "Turn off two-factor?", false,
       [](SheetHarness& s, Models& m, std::function<void()> onClose) {
         return View(TwoFactorDisableSheet{m.twoFactor, s.h.session, onClose, s.h.main});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new harness for each row keeps the count of closes at one per sheet.
    SheetHarness s;
    Models m{std::make_shared<EmailChangeViewModel>(s.h.services()),
             std::make_shared<ChangePasswordViewModel>(s.h.services()),
             std::make_shared<TwoFactorViewModel>(s.h.services())};
    s.show([&](std::function<void()> onClose) { return c.sheet(s, m, onClose); });
    ASSERT_TRUE(s.shows(c.title));
    if (c.fromField) s.typeInto(0, "x");
    s.window().pressKey(Key::escape);
    s.host->settle();
    EXPECT_EQ(s.page.closes, 1);
    EXPECT_FALSE(s.shows(c.title));
    // The builder given to show holds the models by reference, and they are declared after the
    // harness, so they would be destroyed before it at the end of the round.
    s.host.reset();  // before the models its views refer to
  }
}

// Busy: the main button reads its busy title, cannot be pressed, keeps its colour and shows no spinner; the
// quiet button stays pressable.
TEST(AccountSheets, BusyMainButtonsReadTheirBusyTitle) {
  // The step matters only to the e-mail rows. The password row sets it on a model whose sheet is
  // not shown.
  struct Case {
    const char* sheet;
    Step step;
    std::string idle, busy, quiet;
  };
  const Case cases[] = {
      {"email", Step::enterEmail, "Send code", "Sending…", "Cancel"},
      {"email", Step::enterCode, "Confirm", "Confirming…", "Back"},
      {"password", Step::enterEmail, "Update password", "Updating…", "Cancel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.busy);
    SheetHarness s;
    auto email = std::make_shared<EmailChangeViewModel>(s.h.services());
    auto password = std::make_shared<ChangePasswordViewModel>(s.h.services());
    email->step = c.step;
    s.show([&](std::function<void()> onClose) {
      if (std::string(c.sheet) == "email")
        return View(ChangeEmailSheet{email, s.h.session, "ada@example.com", onClose, s.h.main});
      return View(ChangePasswordSheet{password, s.h.session, onClose, s.h.main});
    });
    ASSERT_TRUE(s.button(c.idle));
    EXPECT_TRUE(s.button(c.idle)->enabled);
    // The flag is set by hand, with no request behind it, so the busy look holds still while it is
    // checked. Both models get it because only one of them is on screen.
    email->busy = true;
    password->busy = true;
    s.host->settle();
    EXPECT_FALSE(s.button(c.idle));
    auto busy = s.button(c.busy);
    ASSERT_TRUE(busy);
    EXPECT_FALSE(busy->enabled);
    EXPECT_EQ(busy->opacity, 1);
    EXPECT_TRUE(s.window().findAll(Query::role("progress")).empty());
    ASSERT_TRUE(s.button(c.quiet));
    EXPECT_TRUE(s.button(c.quiet)->enabled);
    s.window().click(Query::text(c.busy));
    s.host->settle();
    EXPECT_TRUE(s.h.pool.targets().empty()) << "a busy button starts nothing";
  }
}

class PasswordSheet : public ::testing::Test {
 protected:
  SheetHarness s;
  std::shared_ptr<ChangePasswordViewModel> model = std::make_shared<ChangePasswordViewModel>(s.h.services());

  void SetUp() override {
    s.show(
        [this](std::function<void()> onClose) {
          return View(ChangePasswordSheet{model, s.h.session, onClose, s.h.main});
        },
        [this] { model->reset(); });
  }
  // The fields are addressed by their order in the sheet: current password, new password, then its
  // repeat.
  void fill(const std::string& current, const std::string& next, const std::string& confirm) {
    s.typeInto(0, current);
    s.typeInto(1, next);
    s.typeInto(2, confirm);
  }
  // Waiting for an outcome as well as for the busy flag matters, because the flag is also false
  // before the work has begun. An old error would end the wait at once, so a test that submits
  // repeatedly has to reset the model in between.
  void submit() {
    ASSERT_TRUE(s.window().click(Query::text("Update password")));
    ASSERT_TRUE(s.waitFor([&] { return !*model->busy && (model->error->has_value() || s.page.closes > 0); }));
  }
};

// Each row breaks one rule and keeps the others, so the message shows which check spoke. For
// example "short" has five characters and is repeated correctly, so only the minimum of eight can
// refuse it.
TEST_F(PasswordSheet, AFailedSubmitKeepsEveryFieldAndShowsWhy) {
  struct Case {
    std::string current, next, confirm, error;
  };
  const Case cases[] = {
      {"", "new-pass-1", "new-pass-1", "Enter your current password."},
      {"old-pass-1", "short", "short", "Use at least 8 characters."},
      {"old-pass-1", "new-pass-1", "new-pass-2", "New passwords don't match."},
      {"wrong-pass", "new-pass-1", "new-pass-1", "Current password is incorrect."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    model->reset();
    s.host->settle();
    EXPECT_TRUE(s.shows("Change password"));
    fill(c.current, c.next, c.confirm);
    submit();
    EXPECT_TRUE(s.shows(c.error));
    EXPECT_EQ(s.fieldTexts(), (std::vector<std::string>{c.current, c.next, c.confirm}));
    EXPECT_EQ(s.page.closes, 0);
  }
  // Checked once after all four rows: none of the refused submits changed the password in the
  // pool.
  EXPECT_EQ(s.h.pool.password(kToken), "old-pass-1");
}

TEST_F(PasswordSheet, ASuccessClosesTheSheetWithoutAPasswordInTheLog) {
  account_testing::LogCapture logs;
  fill("old-pass-1", "new-pass-1", "new-pass-1");
  submit();
  EXPECT_EQ(s.page.closes, 1);
  EXPECT_EQ(s.h.pool.password(kToken), "new-pass-1");
  // "pass-1" is the shared ending of the old and the new password, so one search covers both.
  EXPECT_EQ(logs.text().find("pass-1"), std::string::npos);
  s.page.showing = true;
  s.host->settle();
  EXPECT_EQ(s.fieldTexts(), (std::vector<std::string>{"", "", ""}));
}

// Masked fields draw the same dots for any characters of the same count.
TEST_F(PasswordSheet, EveryFieldIsMasked) {
  // Takes the field's frame afresh on each call, then the pixels inside it.
  auto fieldPixels = [this](std::size_t n) {
    auto field = s.window().findAll(Query::role("textField"))[n].frame;
    return s.pixels(field);
  };
  for (std::size_t n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    model->reset();
    s.host->settle();
    // Eight narrow letters are compared with eight wide ones. Drawn as plain text they would look
    // different; as dots they look the same.
    s.typeInto(n, "iiiiiiii");
    // Shows that the text did reach the field, so the equal pictures below cannot come from an
    // empty one.
    EXPECT_EQ(s.fieldTexts()[n], "iiiiiiii");
    auto narrow = fieldPixels(n);
    model->reset();
    s.host->settle();
    s.typeInto(n, "WWWWWWWW");
    EXPECT_EQ(fieldPixels(n), narrow);
    // Adds a ninth character. Without this check, a capture that missed the dots altogether would
    // pass the comparison above.
    s.typeInto(n, "W");
    EXPECT_NE(fieldPixels(n), narrow) << "one more character shows one more dot";
  }
}

}  // namespace
}  // namespace quarro::app
