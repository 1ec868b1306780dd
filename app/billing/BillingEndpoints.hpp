// The billing endpoints: the overview, a workspace's billing and budget, the spend cap and payer details.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "billing/BillingOverview.hpp"
#include "billing/PayerDetails.hpp"
#include "billing/WorkspaceBilling.hpp"
#include "orchestrator/OrchestratorClient.hpp"

namespace quarro::app::billing_api {

// Gives the billing calls as free coroutines over a client the caller owns, with the client's own
// result types under short names. The client is taken by reference, so it must live until the
// awaited call has finished; the strings and details are taken by value and need no such care.
template <class T>
using Async = OrchestratorClient::Async<T>;
template <class T>
using Result = OrchestratorClient::Result<T>;
using Done = OrchestratorClient::Done;

Async<Result<BillingOverview>> billingOverview(const OrchestratorClient& client,
                                               std::optional<std::string> org);
// The optional is empty, without an error, when the server answers 501.
Async<Result<std::optional<WorkspaceBilling>>> workspaceBilling(const OrchestratorClient& client,
                                                                std::string id);
Async<Done> setWorkspaceBudget(const OrchestratorClient& client, std::string id, std::int64_t capCents);
Async<Done> setSpendCap(const OrchestratorClient& client, std::int64_t capCents,
                        std::optional<std::string> org);
Async<Done> setPayerDetails(const OrchestratorClient& client, std::string id, PayerDetails details);
// False when the server answers 501, true once the payers are read.
Async<Result<bool>> workspaceInvoicesEnabled(const OrchestratorClient& client);

}  // namespace quarro::app::billing_api
