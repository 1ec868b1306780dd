// The e-mail and password sheets' models against the fake user pool: what is checked before sending, what is
// sent, and the sentence of each outcome.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "account/ChangePasswordViewModel.hpp"
#include "account/EmailChangeViewModel.hpp"
#include "account/tests/AccountTestSupport.hpp"

namespace quarro::app {
namespace {

using namespace account_testing;
using Step = EmailChangeViewModel::Step;

// Sets up a second user, so that one address is already taken, and a profile refresh that copies
// the pool's address into the session. The session's address therefore follows a change only when
// the model asks for a refresh.
class EmailChangeTest : public ::testing::Test {
 protected:
  AccountHarness h;
  EmailChangeViewModel model{h.services()};

  void SetUp() override {
    h.pool.addUser("tok-bo",
                   {.sub = "u-bo", .email = "bo@example.com", .name = "Bo", .password = "bo-pass-1"});
    h.session->onRefreshProfile = [this] {
      h.session->mail = h.pool.attribute(kToken, "email").value_or("");
    };
  }
  // The "Value" of the last UpdateUserAttributes, or the "Code" of the last VerifyUserAttribute.
  std::optional<std::string> lastSent(const std::string& target, const std::string& key) {
    // Stays empty when no such request was sent, which is different from an empty string that was
    // sent. The loop runs to the end of the log, so the last match wins.
    std::optional<std::string> out;
    for (auto& r : h.pool.requests()) {
      if (r.header("X-Amz-Target") != "AWSCognitoIdentityProviderService." + target) continue;
      auto body = nlohmann::json::parse(r.body);
      // The address sits inside the first entry of the UserAttributes array, while the code is a
      // top-level field.
      out = key == "Value" ? body["UserAttributes"][0]["Value"].get<std::string>()
                           : body[key].get<std::string>();
    }
    return out;
  }
};

TEST_F(EmailChangeTest, SendsTheTrimmedAddressOnlyWhenItLooksLikeOne) {
  struct Case {
    std::string typed;
    std::optional<std::string> sent;
    std::optional<std::string> error;
    Step step;
  };
  // The model's own check only wants an at sign and a dot, in any order: ".@" is sent, while a
  // text lacking either is stopped. Blank input trims to nothing and is stopped too. The taken
  // address passes the check and is refused by the pool, so it counts as sent but the step does
  // not move.
  const std::vector<Case> cases = {
      {"no-at-sign.example.com", std::nullopt, "Enter a valid email address.", Step::enterEmail},
      {"ann@examplecom", std::nullopt, "Enter a valid email address.", Step::enterEmail},
      {" \n ", std::nullopt, "Enter a valid email address.", Step::enterEmail},
      {"bo@example.com", "bo@example.com", "That email is already in use.", Step::enterEmail},
      {".@", ".@", std::nullopt, Step::enterCode},
      {" \tada@new.example\n", "ada@new.example", std::nullopt, Step::enterCode},
  };
  for (const auto& c : cases) {
    // Both resets are needed in each round: an accepted address leaves the model at the code step,
    // and an old request in the log would be found by lastSent.
    model.reset();
    h.pool.server().clearRequests();
    model.newEmail = c.typed;
    h.run(model.sendCode(h.session));
    EXPECT_EQ(lastSent("UpdateUserAttributes", "Value"), c.sent) << c.typed;
    EXPECT_EQ(*model.error, c.error) << c.typed;
    EXPECT_EQ(*model.step, c.step) << c.typed;
    // Trimming applies to what is sent; the field keeps the text as typed.
    EXPECT_EQ(*model.newEmail, c.typed);
    EXPECT_FALSE(*model.busy);
  }
  EXPECT_EQ(h.pool.attribute(kToken, "email"), "ada@example.com");  // not in force before the code
}

// The cases share one mailed code. Refused attempts leave it usable, so the accepted one has to
// come last.
TEST_F(EmailChangeTest, ConfirmsWithTheMailedCodeAndRereadsTheProfile) {
  model.newEmail = "ada@new.example";
  h.run(model.sendCode(h.session));
  ASSERT_EQ(*model.step, Step::enterCode);
  auto mailed = h.pool.emailCode(kToken);
  ASSERT_TRUE(mailed);

  struct Case {
    std::string typed;
    std::string sent;
    bool confirmed;
    std::optional<std::string> error;
  };
  // Spaces and tabs around a code are trimmed but a line break is not, unlike for the address,
  // where both go. An empty code is not stopped by the model: it is sent, and the pool refuses it.
  const std::vector<Case> cases = {
      {*mailed + "\n", *mailed + "\n", false, "Wrong code. Check it and retry."},  // line breaks are kept
      {"", "", false, "Wrong code. Check it and retry."},
      {" \t" + *mailed + " ", *mailed, true, std::nullopt},
  };
  for (const auto& c : cases) {
    model.code = c.typed;
    EXPECT_EQ(h.run(model.confirm(h.session)), c.confirmed) << c.typed;
    EXPECT_EQ(lastSent("VerifyUserAttribute", "Code"), c.sent);
    EXPECT_EQ(*model.error, c.error);
    // The step stays at enterCode even after success; the caller learns of it from the returned
    // true.
    EXPECT_EQ(*model.step, Step::enterCode);
    EXPECT_FALSE(*model.busy);
  }
  // One refresh for three attempts: only the accepted code causes one.
  EXPECT_EQ(h.session->profileRefreshes, 1);
  EXPECT_EQ(h.session->email(), "ada@new.example");
}

TEST_F(EmailChangeTest, AnExpiredCodeOrNoSessionSaysSo) {
  model.newEmail = "ada@new.example";
  h.run(model.sendCode(h.session));
  // Must follow sendCode, since there is no code to expire before it.
  h.pool.expireEmailCode(kToken);
  model.code = h.pool.emailCode(kToken).value_or("");
  EXPECT_FALSE(h.run(model.confirm(h.session)));
  EXPECT_EQ(*model.error, "That code expired. Request a new one.");

  h.session->token.reset();
  EXPECT_FALSE(h.run(model.confirm(h.session)));
  EXPECT_EQ(*model.error, "Sign in again.");
  // Takes the model back to the first step; without it the step check below would see enterCode
  // left from the earlier send.
  model.reset();
  model.newEmail = "ada@other.example";
  h.run(model.sendCode(h.session));
  EXPECT_EQ(*model.error, "Sign in again.");
  EXPECT_EQ(*model.step, Step::enterEmail);
  EXPECT_EQ(h.session->profileRefreshes, 0);
}

// Each value is moved away from its initial state first, so that reset has something to clear.
TEST_F(EmailChangeTest, ResetGoesBackToTheStart) {
  model.newEmail = "ada@new.example";
  h.run(model.sendCode(h.session));
  model.code = "123";
  model.error = std::string("x");
  model.reset();
  EXPECT_EQ(*model.step, Step::enterEmail);
  EXPECT_EQ(*model.newEmail, "");
  EXPECT_EQ(*model.code, "");
  EXPECT_EQ(*model.error, std::nullopt);
}

// GoogleTest builds a new fixture for each test, so a password changed in one is back to its
// starting value in the next.
class ChangePasswordTest : public ::testing::Test {
 protected:
  AccountHarness h;
  ChangePasswordViewModel model{h.services()};
};

// The checks run as current password present, length, entries equal, and only then is the service
// asked. The second row is both too short and mismatched and gets the length sentence, which fixes
// that order.
TEST_F(ChangePasswordTest, ChecksInOrderThenLetsTheServiceJudge) {
  const std::string accent = "e\xCC\x81";  // one character of two code points
  struct Case {
    std::string current, newPassword, confirm;
    bool changed;
    std::optional<std::string> error;
    bool sent;
  };
  // Length is counted in characters as the user sees them. Six accents and a digit are 7
  // characters, too few, although they are 13 code points and 19 bytes; seven accents and a digit
  // are 8 and pass. A current password of one space is not treated as empty and is sent. The row
  // that succeeds must be last, because old-pass-1 is no longer valid after it.
  const std::vector<Case> cases = {
      {"", "new-pass-2", "new-pass-2", false, "Enter your current password.", false},
      {"old-pass-1", "short-7", "different", false, "Use at least 8 characters.", false},
      {"old-pass-1", accent + accent + accent + accent + accent + accent + "1", "x", false,
       "Use at least 8 characters.", false},
      {"old-pass-1", "eight-ch", "eight-cx", false, "New passwords don't match.", false},
      {" ", "new-pass-2", "new-pass-2", false, "Current password is incorrect.", true},
      {"old-pass-1", "no-digits-here", "no-digits-here", false, "Password doesn't meet the requirements.",
       true},
      {"old-pass-1", accent + accent + accent + accent + accent + accent + accent + "1",
       accent + accent + accent + accent + accent + accent + accent + "1", true, std::nullopt, true},
  };
  for (const auto& c : cases) {
    h.pool.server().clearRequests();
    // Read anew for each row, so a refused change is compared with the password in force just
    // before it.
    auto before = h.pool.password(kToken);
    model.current = c.current;
    model.newPassword = c.newPassword;
    model.confirm = c.confirm;
    EXPECT_EQ(h.run(model.submit(h.session)), c.changed) << c.newPassword;
    EXPECT_EQ(*model.error, c.error) << c.newPassword;
    // Distinguishes the two kinds of failure: a local check sends nothing, a judgement of the
    // service costs exactly one request.
    EXPECT_EQ(h.pool.requests().size(), c.sent ? 1u : 0u) << c.newPassword;
    EXPECT_EQ(h.pool.password(kToken), c.changed ? c.newPassword : before);
    EXPECT_EQ(*model.current, c.current);  // the fields are left as typed
    EXPECT_FALSE(*model.busy);
  }
}

// The spaces around both passwords are part of them. Trimming the current one would make the pool
// refuse it, and trimming the new one would store another password than the one typed.
TEST_F(ChangePasswordTest, SendsThePasswordsUnchanged) {
  // Has to exist before the submit so that it sees what is logged on the way.
  LogCapture log;
  h.pool.addUser("tok-sp", {.sub = "u-sp", .email = "sp@example.com", .password = " spaced pass 1 "});
  h.session->token = "tok-sp";
  model.current = " spaced pass 1 ";
  model.newPassword = "  new pass 2  ";
  model.confirm = "  new pass 2  ";
  EXPECT_TRUE(h.run(model.submit(h.session)));
  EXPECT_EQ(h.pool.password("tok-sp"), "  new pass 2  ");
  // The text "pass" occurs in both the old and the new password, so one search covers the two.
  EXPECT_EQ(log.text().find("pass"), std::string::npos) << log.text();
}

TEST_F(ChangePasswordTest, TooManyAttemptsAndNoSessionSaySo) {
  model.current = "wrong-pass";
  model.newPassword = model.confirm = std::string("new-pass-2");
  // Five wrong attempts use up what the pool allows; the sixth, with the same input, gets the
  // other sentence.
  for (int i = 0; i < 5; ++i) h.run(model.submit(h.session));
  EXPECT_FALSE(h.run(model.submit(h.session)));
  EXPECT_EQ(*model.error, "Too many attempts. Please try again later.");

  // With no reply at all, the network sentence replaces the one about too many attempts.
  h.pool.drop("ChangePassword");
  EXPECT_FALSE(h.run(model.submit(h.session)));
  EXPECT_EQ(*model.error, "Network error. Please try again.");

  h.session->token.reset();
  EXPECT_FALSE(h.run(model.submit(h.session)));
  EXPECT_EQ(*model.error, "Sign in again.");
  EXPECT_FALSE(*model.busy);

  // Submitting leaves the typed passwords in the fields, so reset is what empties them.
  model.reset();
  EXPECT_EQ(*model.current, "");
  EXPECT_EQ(*model.newPassword, "");
  EXPECT_EQ(*model.confirm, "");
}

}  // namespace
}  // namespace quarro::app
