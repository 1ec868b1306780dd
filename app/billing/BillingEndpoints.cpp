// The billing endpoints: the overview, a workspace's billing and budget, the spend cap and payer details.
// g++ 12 warns wrongly about the frames of Asio coroutines at -O2.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "billing/BillingEndpoints.hpp"

#include "orchestrator/ClientSupport.hpp"

namespace quarro::app::billing_api {
namespace {

using namespace client_support;

struct PayersEnvelope {
  static json::Decoded<PayersEnvelope> fromJson(const json::Json&) { return PayersEnvelope{}; }
  json::Json toJson() const { return json::Json::object(); }
};

struct PayerRefusalBody {
  std::optional<std::string> error;
  std::optional<std::string> code;
  static auto fields() {
    return std::tuple{json::optional("error", &PayerRefusalBody::error),
                      json::optional("code", &PayerRefusalBody::code)};
  }
};

bool isBadStatus(const ClientError& e, int status) {
  auto* s = e.orchestrator<OrchestratorError::BadStatus>();
  return s && s->status == status;
}

}  // namespace

auto billingOverview(const OrchestratorClient& client, std::optional<std::string> org)
    -> Async<Result<BillingOverview>> {
  auto body = co_await client.get("/v1/billing/overview" + orgQuery(org));
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return decoded<BillingOverview>(*body);
}

auto workspaceBilling(const OrchestratorClient& client, std::string id)
    -> Async<Result<std::optional<WorkspaceBilling>>> {
  auto body = co_await client.get("/v1/workspaces/" + segment(id) + "/billing");
  if (!body) {
    if (isBadStatus(body.error(), 501)) co_return std::optional<WorkspaceBilling>{};
    co_return std::unexpected(std::move(body.error()));
  }
  auto billing = decoded<WorkspaceBilling>(*body);
  if (!billing) co_return std::unexpected(std::move(billing.error()));
  co_return std::optional<WorkspaceBilling>(std::move(*billing));
}

auto setWorkspaceBudget(const OrchestratorClient& client, std::string id, std::int64_t capCents)
    -> Async<Done> {
  return client.plain("PUT", "/v1/workspaces/" + segment(id) + "/budget", object("cap_cents", capCents),
                      false);
}

auto setSpendCap(const OrchestratorClient& client, std::int64_t capCents, std::optional<std::string> org)
    -> Async<Done> {
  return client.plain("PUT", "/v1/billing/spend-cap" + orgQuery(org), object("cap_cents", capCents), false);
}

auto setPayerDetails(const OrchestratorClient& client, std::string id, PayerDetails details) -> Async<Done> {
  auto r = co_await client.perform(makeRequest("PUT", "/v1/payers/" + segment(id) + "/details",
                                               contentTypeThenAccept(), details.toJson()));
  if (!r) co_return std::unexpected(std::move(r.error()));
  if (r->status == 401) co_return unauthorized();
  if (r->status == 400) {
    auto refused = json::decode<PayerRefusalBody>(r->body);
    if (refused && refused->code)
      co_return std::unexpected(
          ClientError(PayerDetailsRefusal{*refused->code, refused->error.value_or("")}));
    if (auto e = OrchestratorClient::refusal(r->body)) co_return fail(std::move(*e));
    co_return badStatus(400);
  }
  if (success(r->status)) co_return Done{};
  co_return badStatus(r->status);
}

auto workspaceInvoicesEnabled(const OrchestratorClient& client) -> Async<Result<bool>> {
  auto body = co_await client.get("/v1/payers");
  if (!body) {
    if (isBadStatus(body.error(), 501)) co_return false;
    co_return std::unexpected(std::move(body.error()));
  }
  auto envelope = decoded<PayersEnvelope>(*body);
  if (!envelope) co_return std::unexpected(std::move(envelope.error()));
  co_return true;
}

}  // namespace quarro::app::billing_api
