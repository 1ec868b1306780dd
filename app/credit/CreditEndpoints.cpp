// The prepaid-credit endpoint.
// g++ 12 warns wrongly about the frames of Asio coroutines at -O2.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "credit/CreditEndpoints.hpp"

#include "orchestrator/ClientSupport.hpp"

namespace quarro::app::credit_api {
namespace {

using namespace client_support;

}  // namespace

auto prepaidCredit(const OrchestratorClient& client, std::string orgId)
    -> Async<Result<std::optional<PrepaidCredit>>> {
  auto r =
      co_await client.perform(makeRequest("GET", "/v1/orgs/" + segment(orgId) + "/credit", acceptJson()));
  if (!r) co_return std::unexpected(std::move(r.error()));
  if (r->status == 401) co_return unauthorized();
  // An organization without readable credit is not a failure: the pages show no credit.
  if (r->status == 403 || r->status == 404) co_return std::optional<PrepaidCredit>{};
  if (r->status != 200) co_return badStatus(r->status);
  co_return PrepaidCredit::decode(r->body);
}

}  // namespace quarro::app::credit_api
