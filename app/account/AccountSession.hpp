// What the account models need of the signed-in session: a valid token, the e-mail claim, a profile
// refresh after the claims changed, the photo shown for the user, and signing out. The sign-in subsystem's
// session provides it.
#pragma once

#include <string>

#include "quarro/platform/dispatch/Async.hpp"

#include "orchestrator/SignedInSession.hpp"

namespace quarro::app {

class AccountSession : public SignedInSession {
 public:
  // The e-mail claim of the ID token; empty when there is none.
  virtual std::string email() const = 0;
  // Refreshes the tokens so the claims are read again; failures change nothing.
  virtual platform::dispatch::Async<void> refreshProfile() = 0;
  // Shows this photo (a link; empty for none) for the user until the claims say otherwise. Sessions that
  // show no photo ignore it.
  virtual void setPicture(std::string /*url*/) {}
  virtual void signOut(bool byUser) = 0;
};

}  // namespace quarro::app
