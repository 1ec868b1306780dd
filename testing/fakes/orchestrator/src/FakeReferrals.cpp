// The referral overview route of the fake orchestrator.
#include "quarro/testing/FakeReferrals.hpp"

#include <mutex>
#include <optional>

namespace quarro::testing {
namespace {

Reply json(int status, std::string body) {
  return Reply{status, {{"Content-Type", "application/json"}}, std::move(body)};
}

}  // namespace

struct FakeReferrals::State {
  std::mutex mutex;
  // Raw reply text, sent without parsing; until it is set the route answers 501.
  std::optional<std::string> overview;
  int refusalStatus = 0;
  std::string refusalBody;
  // Zero means no refusal, a positive count is used up by requests, and a negative one lasts until
  // it is replaced.
  int refusalTimes = 0;
  std::chrono::milliseconds delay{0};
};

FakeReferrals::FakeReferrals(FakeOrchestrator& fake) : state_(std::make_shared<State>()) {
  // The route may outlast this object, so it does not own the state and answers 503 once that is
  // gone.
  std::weak_ptr<State> weak = state_;
  fake.route("GET", "/v1/referrals", [&fake, weak](const RecordedRequest& r) {
    auto state = weak.lock();
    if (!state) return Reply{503, {}, {}};
    if (!fake.acceptsToken(r)) return json(401, R"({"error":"unauthorized"})");
    std::lock_guard lock(state->mutex);
    Reply out;
    // With a count of 2, two requests are refused and the third gets the overview. A refusal also
    // comes ahead of the 501.
    if (state->refusalTimes != 0) {
      if (state->refusalTimes > 0) --state->refusalTimes;
      out = json(state->refusalStatus, state->refusalBody);
    } else if (!state->overview) {
      out = json(501, R"({"error":"referrals are not set up"})");
    } else {
      out = json(200, *state->overview);
    }
    // Stays in force for later requests too; the 401 and 503 answers return earlier and are not
    // delayed.
    out.delay = state->delay;
    return out;
  });
}

FakeReferrals::~FakeReferrals() = default;

void FakeReferrals::setOverview(std::string body) {
  std::lock_guard lock(state_->mutex);
  state_->overview = std::move(body);
}

void FakeReferrals::delay(std::chrono::milliseconds by) {
  std::lock_guard lock(state_->mutex);
  state_->delay = by;
}

// Replaces any earlier refusal; a count of 0 cancels it.
void FakeReferrals::refuse(int status, std::string body, int times) {
  std::lock_guard lock(state_->mutex);
  state_->refusalStatus = status;
  state_->refusalBody = std::move(body);
  state_->refusalTimes = times;
}

}  // namespace quarro::testing
