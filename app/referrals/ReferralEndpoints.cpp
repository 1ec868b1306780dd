// The referrals endpoint.
#include "referrals/ReferralEndpoints.hpp"

#include "orchestrator/ClientSupport.hpp"
#include "orchestrator/Refusals.hpp"

namespace quarro::app::referral_api {
namespace {

using namespace client_support;

}  // namespace

// An error from the request is moved on to the caller unchanged, and decoding runs only on a body
// that arrived. Its own failure comes back through the same Result.
auto referrals(const OrchestratorClient& client) -> Async<Result<ReferralsOverview>> {
  auto body = co_await client.request(reading("/v1/referrals"), refusals::read());
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return decoded<ReferralsOverview>(*body);
}

}  // namespace quarro::app::referral_api
