// What the main window reads of the signed-in session besides a token: whether someone is signed in, who,
// and signing out. The app's `AuthSession` provides it through AuthShellSession; tests pass a stand-in.
#pragma once

#include <optional>
#include <string>

#include "account/AccountSession.hpp"
#include "auth/AuthSession.hpp"

namespace quarro::app {

class ShellSession : public AccountSession {
 public:
  virtual bool isSignedIn() const = 0;
  // The account's subject identifier: what per-account memories are kept under.
  virtual std::string subject() const = 0;
  virtual std::string displayName() const = 0;
  virtual std::string picture() const = 0;
  // The sign-in service could not be reached at the last refresh; the session is kept meanwhile.
  virtual bool signInUnreachable() const { return false; }
  // Refreshes at once instead of at the end of the back-off.
  virtual void retrySignIn() {}
};

// The app's session as the shell sees it. The session must outlive this object.
class AuthShellSession final : public ShellSession {
 public:
  explicit AuthShellSession(AuthSession& auth) : auth_(auth) {}

  platform::dispatch::Async<std::optional<std::string>> validAccessToken() override {
    return auth_.validAccessToken();
  }
  std::string email() const override { return *auth_.email; }
  platform::dispatch::Async<void> refreshProfile() override { return auth_.refreshProfile(); }
  void signOut(bool byUser) override { auth_.signOut(byUser); }
  bool isSignedIn() const override { return *auth_.isSignedIn; }
  std::string subject() const override { return *auth_.subject; }
  std::string displayName() const override { return *auth_.displayName; }
  std::string picture() const override { return *auth_.picture; }
  bool signInUnreachable() const override { return *auth_.serviceUnreachable; }
  void retrySignIn() override { auth_.retryNow(); }

  AuthSession& session() { return auth_; }

 private:
  AuthSession& auth_;
};

}  // namespace quarro::app
