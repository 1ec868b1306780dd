/*
 * Turns the reply to a referrals request into the page's state and runs the two-second "copied"
 * notice. A load publishes loading unless an overview is already shown, awaits the reply, then
 * publishes the overview or one of three failures. Copying sets the flag at once and leaves
 * clearing it to a coroutine tied to the model's lifetime, which is what lets that coroutine hold
 * a bare pointer.
 */
#include "referrals/ReferralsViewModel.hpp"
#include "referrals/ReferralEndpoints.hpp"

#include <boost/system/system_error.hpp>
#include "quarro/platform/dispatch/Task.hpp"

namespace quarro::app {
namespace {

using namespace std::chrono_literals;

platform::dispatch::Async<void> clearLater(platform::dispatch::Clock& clock, ReferralsViewModel* model) {
  try {
    co_await clock.sleepFor(2s);
  } catch (const boost::system::system_error&) {
    // A cancelled wait clears the flag too.
  }
  model->copied = false;
}

}  // namespace

ReferralsViewModel::ReferralsViewModel(Services services) : services_(std::move(services)) {}

ReferralsViewModel::~ReferralsViewModel() = default;

platform::dispatch::Async<void> ReferralsViewModel::load(std::shared_ptr<SignedInSession> auth) {
  if (!state->isLoaded()) state = State::loading();
  auto client = services_.clients.client(std::move(auth));
  auto overview = co_await referral_api::referrals(client);
  if (overview) {
    state = State::loaded(std::move(*overview));
    co_return;
  }
  const ClientError& e = overview.error();
  // A 401 reply and a session without a token both end here. Whatever the failure, it replaces an
  // overview kept on screen during the reload.
  if (e.orchestrator<OrchestratorError::Unauthorized>()) {
    state = State::failed(SessionExpired{"Session expired \u2014 please sign in again."});
  } else if (auto* s = e.orchestrator<OrchestratorError::BadStatus>(); s && s->status == 501) {
    state = State::failed(NotConfigured{});
  } else {
    state = State::failed(Failed{"Couldn't load referrals."});
  }
}

void ReferralsViewModel::copyLink(const std::string& link, platform::ui::Clipboard& clipboard) {
  clipboard.setText(link);
  copied = true;
  // Not kept: a second copy starts a second reset, and the first still ends its own wait.
  platform::dispatch::spawn(services_.main->executor(), life_, clearLater(*services_.clock, this));
}

}  // namespace quarro::app
