/*
 * Takes an e-mail change through its two steps. sendCode trims and checks the address, asks the
 * user pool to update it and moves on to the code step; confirm sends the typed code and, once it
 * is accepted, has the session refresh its profile. Both need an access token from the session and
 * leave failures in `error`, which each clears on entry.
 */
#include "account/EmailChangeViewModel.hpp"

#include "models/TextTrim.hpp"

namespace quarro::app {

EmailChangeViewModel::EmailChangeViewModel(AccountServices services) : cognito_(services.cognito()) {}

platform::dispatch::Async<void> EmailChangeViewModel::sendCode(std::shared_ptr<AccountSession> auth) {
  error = std::nullopt;
  auto address = trimWhitespaceAndNewlines(*newEmail);
  if (address.find('@') == std::string::npos || address.find('.') == std::string::npos) {
    error = std::string("Enter a valid email address.");
    co_return;
  }
  auto token = co_await auth->validAccessToken();
  if (!token) {
    error = std::string("Sign in again.");
    co_return;
  }
  busy = true;
  auto sent = co_await cognito_.updateEmail(*token, std::move(address));
  // A refused address leaves the step as it is, so it can be corrected and sent again.
  if (sent)
    step = Step::enterCode;
  else
    error = sent.error().userText("Couldn't send the code.");
  busy = false;
}

platform::dispatch::Async<bool> EmailChangeViewModel::confirm(std::shared_ptr<AccountSession> auth) {
  error = std::nullopt;
  auto token = co_await auth->validAccessToken();
  if (!token) {
    error = std::string("Sign in again.");
    co_return false;
  }
  busy = true;
  auto verified = co_await cognito_.verifyEmail(*token, trimBlanks(*code));
  // The session's claims are read again even when the sheet is gone.
  if (verified) co_await auth->refreshProfile();
  if (!verified) {
    error = verified.error().userText("Couldn't confirm the change.");
    busy = false;
    co_return false;
  }
  busy = false;
  co_return true;
}

void EmailChangeViewModel::reset() {
  step = Step::enterEmail;
  newEmail = std::string();
  code = std::string();
  error = std::nullopt;
  busy = false;
}

}  // namespace quarro::app
