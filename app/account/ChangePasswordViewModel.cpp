/*
 * Checks the typed passwords locally, then asks the sign-in service for the change. submit()
 * clears the old error and stops at the first problem it finds, so a token is requested only once
 * the fields pass. From then on busy covers the change request, and both of its outcomes clear it.
 */
#include "account/ChangePasswordViewModel.hpp"

#include "quarro/platform/foundation/UnicodeText.hpp"

namespace quarro::app {

ChangePasswordViewModel::ChangePasswordViewModel(AccountServices services) : cognito_(services.cognito()) {}

platform::dispatch::Async<bool> ChangePasswordViewModel::submit(std::shared_ptr<AccountSession> auth) {
  error = std::nullopt;
  if (current->empty()) {
    error = std::string("Enter your current password.");
    co_return false;
  }
  // Counts characters as the user sees them, not bytes: an accented letter counts once though
  // UTF-8 needs several bytes for it.
  if (platform::foundation::UnicodeText::graphemeCount(*newPassword) < minimumLength) {
    error = std::string("Use at least 8 characters.");
    co_return false;
  }
  if (*newPassword != *confirm) {
    error = std::string("New passwords don't match.");
    co_return false;
  }
  auto token = co_await auth->validAccessToken();
  if (!token) {
    error = std::string("Sign in again.");
    co_return false;
  }
  busy = true;
  auto changed = co_await cognito_.changePassword(*token, *current, *newPassword);
  if (!changed) {
    error = changed.error().isService("NotAuthorizedException")
                ? std::string("Current password is incorrect.")
                : changed.error().userText("Couldn't change the password.");
    busy = false;
    co_return false;
  }
  busy = false;
  co_return true;
}

void ChangePasswordViewModel::reset() {
  current = std::string();
  newPassword = std::string();
  confirm = std::string();
  error = std::nullopt;
  busy = false;
}

}  // namespace quarro::app
