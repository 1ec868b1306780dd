// A refusal of the user pool whose message is empty or only spaces: each account action shows its own
// sentence instead of an empty error line.
#include <gtest/gtest.h>

#include "account/AccountViewModel.hpp"
#include "account/ChangePasswordViewModel.hpp"
#include "account/EmailChangeViewModel.hpp"
#include "account/TwoFactorViewModel.hpp"
#include "account/tests/AccountTestSupport.hpp"

namespace quarro::app {
namespace {

using namespace account_testing;

// The seven rows run once per blank message, so 14 scenarios in all, each with its own harness and
// models. In each one the pool is told to refuse a single operation, the matching model method is
// run, and the text that model shows is compared with the row's sentence.
TEST(BlankRefusalText, EachActionShowsItsOwnSentence) {
  struct Case {
    const char* action;
    // Two rows share UpdateUserAttributes but expect different sentences, so the fallback text has
    // to come from the action and cannot be looked up by the refused operation.
    const char* target;  // the user-pool operation refused
    std::string expected;
  };
  const Case cases[] = {
      {"save name", "UpdateUserAttributes", "Couldn't save your name."},
      {"send e-mail code", "UpdateUserAttributes", "Couldn't send the code."},
      {"confirm e-mail", "VerifyUserAttribute", "Couldn't confirm the change."},
      {"change password", "ChangePassword", "Couldn't change the password."},
      {"start two-factor", "AssociateSoftwareToken", "Couldn't start two-factor setup."},
      {"enable two-factor", "VerifySoftwareToken", "Couldn't enable two-factor."},
      {"turn off two-factor", "SetUserMFAPreference", "Couldn't turn off two-factor."},
  };
  // Each value is a JSON literal with its own quotes, ready to be spliced into the body. In the
  // raw string \t stays a backslash and a letter, and the JSON reader turns it into a tab.
  for (const char* message : {R"("")", R"(" \t ")"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.action) + " with message " + message);
      // A new harness for each row keeps a refusal or a signed-in state from reaching the next
      // one.
      AccountHarness h;
      h.pool.refuse(c.target, 400,
                    std::string(R"({"__type":"InternalErrorException","message":)") + message + "}");
      AccountViewModel account{h.services()};
      EmailChangeViewModel email{h.services()};
      ChangePasswordViewModel password{h.services()};
      TwoFactorViewModel twoFactor{h.services()};
      // Stays empty when no branch matches the action, so a misspelt row fails the last comparison
      // instead of passing unnoticed.
      std::optional<std::string> shown;
      std::string action = c.action;
      if (action == "save name") {
        h.run(account.saveName("Ada", h.session));
        // Must stop the test here: the next lines dereference the optional.
        ASSERT_TRUE(account.nameStatus->has_value());
        EXPECT_TRUE((*account.nameStatus)->isError);
        shown = (*account.nameStatus)->text;
      } else if (action == "send e-mail code") {
        email.newEmail = std::string("ada@new.example");
        h.run(email.sendCode(h.session));
        shown = *email.error;
      } else if (action == "confirm e-mail") {
        email.code = std::string("123456");
        EXPECT_FALSE(h.run(email.confirm(h.session)));
        shown = *email.error;
      } else if (action == "change password") {
        // These values get past the model's own checks (a current password, at least 8 characters,
        // equal entries), so the request goes out and meets the refusal.
        password.current = std::string("old-pass-1");
        password.newPassword = std::string("new-pass-2");
        password.confirm = std::string("new-pass-2");
        EXPECT_FALSE(h.run(password.submit(h.session)));
        shown = *password.error;
      } else if (action == "start two-factor") {
        h.run(twoFactor.startEnroll(h.session));
        shown = *twoFactor.error;
      } else if (action == "enable two-factor") {
        EXPECT_FALSE(h.run(twoFactor.confirm("123456", h.session)));
        EXPECT_FALSE(twoFactor.isEnabled());
        shown = *twoFactor.error;
      } else if (action == "turn off two-factor") {
        EXPECT_FALSE(h.run(twoFactor.disable(h.session)));
        shown = *twoFactor.error;
      }
      EXPECT_EQ(shown, c.expected);
    }
  }
}

}  // namespace
}  // namespace quarro::app
