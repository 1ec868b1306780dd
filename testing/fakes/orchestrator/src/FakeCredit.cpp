// The prepaid-credit route of the fake orchestrator.
#include "quarro/testing/FakeCredit.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include "quarro/platform/foundation/PercentEncoding.hpp"

namespace quarro::testing {
namespace {

Reply json(int status, std::string body) {
  return Reply{status, {{"Content-Type", "application/json"}}, std::move(body)};
}

}  // namespace

// One refusal slot serves the whole route, next to the credit bodies; the mutex guards all of it.
struct FakeCredit::State {
  std::mutex mutex;
  std::map<std::string, std::string> credit;  // org id -> body
  int refusalStatus = 0;
  std::string refusalBody;
  // Above zero it counts the refusals left, zero means none, and a negative number refuses without
  // end.
  int refusalTimes = 0;
};

FakeCredit::FakeCredit(FakeOrchestrator& fake) : state_(std::make_shared<State>()) {
  std::weak_ptr<State> weak = state_;
  fake.route("GET", "/v1/orgs/*/credit", [&fake, weak](const RecordedRequest& r) {
    auto state = weak.lock();
    if (!state) return Reply{503, {}, {}};
    if (!fake.acceptsToken(r)) return json(401, R"({"error":"unauthorized"})");
    std::lock_guard lock(state->mutex);
    if (state->refusalTimes != 0) {
      // With refuse(503, body, 2) the count goes 2, 1, 0 and the third request gets the normal
      // answer. A count of -1 is left as it is.
      if (state->refusalTimes > 0) --state->refusalTimes;
      return json(state->refusalStatus, state->refusalBody);
    }
    // "/v1/orgs/" is 9 characters; the id runs to the next "/".
    std::string_view path = r.path;
    // In "/v1/orgs/acme/credit" the last slash is at 13, so 13 - 9 = 4 characters give "acme".
    // Decoding comes after the cut, so an encoded slash stays inside the id.
    auto id = platform::foundation::percentDecodeLoosely(path.substr(9, path.rfind('/') - 9));
    auto it = state->credit.find(id);
    if (it == state->credit.end()) return json(404, R"({"error":"organization not found"})");
    return json(200, it->second);
  });
}

FakeCredit::~FakeCredit() = default;

// The text is sent as it stands with status 200, so the caller must supply the exact JSON.
void FakeCredit::setCredit(const std::string& orgId, std::string body) {
  std::lock_guard lock(state_->mutex);
  state_->credit[orgId] = std::move(body);
}

// Replaces an earlier refusal, even one with times left; a count of 0 switches refusing off.
void FakeCredit::refuse(int status, std::string body, int times) {
  std::lock_guard lock(state_->mutex);
  state_->refusalStatus = status;
  state_->refusalBody = std::move(body);
  state_->refusalTimes = times;
}

}  // namespace quarro::testing
