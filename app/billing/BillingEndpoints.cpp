// The billing endpoints: the overview, a workspace's billing and budget, the spend cap and payer details.
#include "billing/BillingEndpoints.hpp"

#include "billing/PayerDetailsRefusal.hpp"
#include "orchestrator/ClientSupport.hpp"
#include "orchestrator/Refusals.hpp"

namespace quarro::app::billing_api {
namespace {

using namespace client_support;

// Sends each billing call as one request through the client and turns the answer into a typed
// result. The reads share one path: a failed request's error is handed on before the body is
// decoded. The writes are PUTs that pass the reply through dropped, so a caller learns only
// whether they succeeded. Workspace billing and the payers check also take status 501 as an answer
// and not as an error.
struct PayersEnvelope {
  // Looks at nothing in the JSON and never fails, so this type carries no payer data to its
  // caller.
  static json::Decoded<PayersEnvelope> fromJson(const json::Json&) { return PayersEnvelope{}; }
  json::Json toJson() const { return json::Json::object(); }
};

// A payer's details refused with a code are the billing page's own refusal; any other 400 is the server's
// message or the status.
OrchestratorClient::Refusals payerDetailsRefusals() {
  auto message = refusals::message();
  return {refusals::record<PayerDetailsRefusal>(),
          [message](int status, std::string_view body) -> std::optional<ClientError> {
            // Without this test message would also be asked about other statuses. A 403, for
            // example, gives nullopt here, so this entry claims no error for it.
            if (status != 400) return std::nullopt;
            return message(status, body);
          }};
}

bool isBadStatus(const ClientError& e, int status) {
  // The pointer is null when the error is of another kind, so such a failure counts as no match
  // for any status.
  auto* s = e.orchestrator<OrchestratorError::BadStatus>();
  return s && s->status == status;
}

}  // namespace

auto billingOverview(const OrchestratorClient& client, std::optional<std::string> org)
    -> Async<Result<BillingOverview>> {
  auto body = co_await client.request(reading("/v1/billing/overview" + orgQuery(org)), refusals::read());
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return decoded<BillingOverview>(*body);
}

auto workspaceBilling(const OrchestratorClient& client, std::string id)
    -> Async<Result<std::optional<WorkspaceBilling>>> {
  auto body =
      co_await client.request(reading("/v1/workspaces/" + segment(id) + "/billing"), refusals::read());
  if (!body) {
    // A 501 is a success with an empty optional. Callers so have three outcomes to tell apart: an
    // error, no billing, and a billing.
    if (isBadStatus(body.error(), 501)) co_return std::optional<WorkspaceBilling>{};
    co_return std::unexpected(std::move(body.error()));
  }
  auto billing = decoded<WorkspaceBilling>(*body);
  if (!billing) co_return std::unexpected(std::move(billing.error()));
  co_return std::optional<WorkspaceBilling>(std::move(*billing));
}

auto setWorkspaceBudget(const OrchestratorClient& client, std::string id, std::int64_t capCents)
    -> Async<Done> {
  co_return dropped(co_await client.request(makeRequest("PUT", "/v1/workspaces/" + segment(id) + "/budget",
                                                        contentTypeJson(), object("cap_cents", capCents)),
                                            refusals::none()));
}

auto setSpendCap(const OrchestratorClient& client, std::int64_t capCents, std::optional<std::string> org)
    -> Async<Done> {
  // The organization goes in the query and the amount in the body as whole cents: a cap of $50 is
  // sent as 5000.
  co_return dropped(co_await client.request(makeRequest("PUT", "/v1/billing/spend-cap" + orgQuery(org),
                                                        contentTypeJson(), object("cap_cents", capCents)),
                                            refusals::none()));
}

auto setPayerDetails(const OrchestratorClient& client, std::string id, PayerDetails details) -> Async<Done> {
  co_return dropped(co_await client.request(
      makeRequest("PUT", "/v1/payers/" + segment(id) + "/details", contentTypeThenAccept(), details.toJson()),
      payerDetailsRefusals()));
}

auto workspaceInvoicesEnabled(const OrchestratorClient& client) -> Async<Result<bool>> {
  auto body = co_await client.request(reading("/v1/payers"), refusals::read());
  if (!body) {
    // Only 501 means false. Other failures stay errors, so that a failed request isn't taken for
    // invoices being off.
    if (isBadStatus(body.error(), 501)) co_return false;
    co_return std::unexpected(std::move(body.error()));
  }
  // Decoded only for its error; the value itself is dropped, and reaching the end is what gives
  // true.
  auto envelope = decoded<PayersEnvelope>(*body);
  if (!envelope) co_return std::unexpected(std::move(envelope.error()));
  co_return true;
}

}  // namespace quarro::app::billing_api
