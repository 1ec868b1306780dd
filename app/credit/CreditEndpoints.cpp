// The prepaid-credit endpoint.
#include "credit/CreditEndpoints.hpp"

#include "orchestrator/ClientSupport.hpp"
#include "orchestrator/Refusals.hpp"

namespace quarro::app::credit_api {
namespace {

using namespace client_support;

OrchestratorClient::Refusals okOnly() {
  return {refusals::okOnly()};
}

}  // namespace

auto prepaidCredit(const OrchestratorClient& client, std::string orgId)
    -> Async<Result<std::optional<PrepaidCredit>>> {
  auto body = co_await client.request(reading("/v1/orgs/" + segment(orgId) + "/credit"), okOnly());
  if (!body) {
    // An organization without readable credit is not a failure: the pages show no credit.
    auto* status = body.error().orchestrator<OrchestratorError::BadStatus>();
    if (status && (status->status == 403 || status->status == 404)) co_return std::optional<PrepaidCredit>{};
    co_return std::unexpected(std::move(body.error()));
  }
  co_return PrepaidCredit::decode(*body);
}

}  // namespace quarro::app::credit_api
