// The app's signed-in session as the account models see it. The session must outlive this object.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "account/AccountSession.hpp"
#include "auth/AuthSession.hpp"

namespace quarro::app {

class SignedInAccount final : public AccountSession {
 public:
  explicit SignedInAccount(AuthSession& auth) : auth_(auth) {}

  platform::dispatch::Async<std::optional<std::string>> validAccessToken() override {
    return auth_.validAccessToken();
  }
  std::string email() const override { return *auth_.email; }
  platform::dispatch::Async<void> refreshProfile() override { return auth_.refreshProfile(); }
  void setPicture(std::string url) override { auth_.picture = std::move(url); }
  void signOut(bool byUser) override { auth_.signOut(byUser); }

 private:
  AuthSession& auth_;
};

}  // namespace quarro::app
