// The secret's bytes are overwritten before they are let go, so a set-up leaves no copy behind in memory
// this model owned.
#include "account/TwoFactorViewModel.hpp"

#include <algorithm>

#include "quarro/platform/foundation/PercentEncoding.hpp"

#include "account/TOTPQRCode.hpp"

namespace quarro::app {
namespace {

void wipe(std::string& text) {
  std::fill(text.begin(), text.end(), '\0');
  text.clear();
}

}  // namespace

TwoFactorViewModel::TwoFactorViewModel(AccountServices services) : cognito_(services.cognito()) {}

TwoFactorViewModel::~TwoFactorViewModel() {
  dropSecret();
}

// The app's name is both the label's prefix and the issuer, which authenticator apps expect to
// agree. The secret goes in unencoded, so it must already hold only characters a query allows.
std::string TwoFactorViewModel::setupUri(std::string_view email, std::string_view secret) {
  std::string account = email.empty() ? std::string("Quarro") : std::string(email);
  return "otpauth://totp/" +
         platform::foundation::percentEncode("Quarro:" + account, platform::foundation::PercentSet::host()) +
         "?secret=" + std::string(secret) + "&issuer=Quarro";
}

// Also fine to call when no secret is held. The text is overwritten before nullopt is published,
// since afterwards it can no longer be reached.
void TwoFactorViewModel::dropSecret() {
  // Published hands out only const views; the value itself is ours to overwrite.
  if (auto& held = const_cast<std::optional<std::string>&>(secret.get()); held) wipe(*held);
  secret = std::nullopt;
  qr = nullptr;
}

bool TwoFactorViewModel::isEnabled() const {
  auto* on = enabled->value();
  return on && *on;
}

auto TwoFactorViewModel::load(std::shared_ptr<AccountSession> auth) -> Async<> {
  auto token = co_await auth->validAccessToken();
  if (!token) {
    // Without a token the last known answer stays; a state still loading becomes "off".
    enabled = State::loaded(isEnabled());
    co_return;
  }
  auto on = co_await cognito_.mfaEnabled(*token);
  enabled = State::loaded(on && *on);
}

auto TwoFactorViewModel::startEnroll(std::shared_ptr<AccountSession> auth) -> Async<> {
  error = std::nullopt;
  busy = true;
  // Taken before the first wait so a later change shows. If this run takes 1 and cancelEnroll then
  // makes the count 2, the reply for 1 is wiped.
  auto started = ++enrolment_;
  auto token = co_await auth->validAccessToken();
  if (!token) {
    error = std::string("Sign in again.");
    busy = false;
    co_return;
  }
  auto associated = co_await cognito_.associateSoftwareToken(*token);
  if (started != enrolment_) {
    // Abandoned (or replaced) while the service answered: neither its key nor its failure is shown.
    if (associated) wipe(*associated);
    busy = false;
    co_return;
  }
  if (!associated) {
    error = associated.error().userText("Couldn't start two-factor setup.");
    busy = false;
    co_return;
  }
  dropSecret();
  // Built before the next line moves the secret out of `associated`.
  auto uri = setupUri(auth->email(), *associated);
  secret = std::move(*associated);
  qr = TOTPQRCode::image(uri);
  // The URI contains the secret as well, so it is wiped once the image is made.
  wipe(uri);
  busy = false;
}

auto TwoFactorViewModel::confirm(std::string code, std::shared_ptr<AccountSession> auth) -> Async<bool> {
  error = std::nullopt;
  busy = true;
  auto token = co_await auth->validAccessToken();
  if (!token) {
    error = std::string("Sign in again.");
    busy = false;
    co_return false;
  }
  auto verified = co_await cognito_.verifySoftwareToken(*token, std::move(code));
  // The preference is switched on only after the code is accepted. Reusing `verified` lets one
  // error path serve both calls.
  if (verified) verified = co_await cognito_.setMfaPreference(*token, true);
  if (!verified) {
    error = verified.error().userText("Couldn't enable two-factor.");
    busy = false;
    co_return false;
  }
  enabled = State::loaded(true);
  // A startEnroll still waiting for its key now finds a different count and discards it.
  ++enrolment_;
  dropSecret();
  busy = false;
  co_return true;
}

auto TwoFactorViewModel::disable(std::shared_ptr<AccountSession> auth) -> Async<bool> {
  error = std::nullopt;
  busy = true;
  auto token = co_await auth->validAccessToken();
  if (!token) {
    error = std::string("Sign in again.");
    busy = false;
    co_return false;
  }
  auto done = co_await cognito_.setMfaPreference(*token, false);
  if (!done) {
    error = done.error().userText("Couldn't turn off two-factor.");
    busy = false;
    co_return false;
  }
  enabled = State::loaded(false);
  busy = false;
  co_return true;
}

// Leaves `busy` alone: a startEnroll still waiting clears it when its reply arrives.
void TwoFactorViewModel::cancelEnroll() {
  ++enrolment_;
  dropSecret();
  error = std::nullopt;
}

}  // namespace quarro::app
