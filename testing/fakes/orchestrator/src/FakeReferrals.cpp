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
  std::optional<std::string> overview;
  int refusalStatus = 0;
  std::string refusalBody;
  int refusalTimes = 0;
};

FakeReferrals::FakeReferrals(FakeOrchestrator& fake) : state_(std::make_shared<State>()) {
  std::weak_ptr<State> weak = state_;
  fake.route("GET", "/v1/referrals", [&fake, weak](const RecordedRequest& r) {
    auto state = weak.lock();
    if (!state) return Reply{503, {}, {}};
    if (!fake.acceptsToken(r)) return json(401, R"({"error":"unauthorized"})");
    std::lock_guard lock(state->mutex);
    if (state->refusalTimes != 0) {
      if (state->refusalTimes > 0) --state->refusalTimes;
      return json(state->refusalStatus, state->refusalBody);
    }
    if (!state->overview) return json(501, R"({"error":"referrals are not set up"})");
    return json(200, *state->overview);
  });
}

FakeReferrals::~FakeReferrals() = default;

void FakeReferrals::setOverview(std::string body) {
  std::lock_guard lock(state_->mutex);
  state_->overview = std::move(body);
}

void FakeReferrals::refuse(int status, std::string body, int times) {
  std::lock_guard lock(state_->mutex);
  state_->refusalStatus = status;
  state_->refusalBody = std::move(body);
  state_->refusalTimes = times;
}

}  // namespace quarro::testing
