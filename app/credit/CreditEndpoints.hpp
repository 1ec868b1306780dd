// The prepaid-credit endpoint.
#pragma once

#include <optional>
#include <string>

#include "credit/PrepaidCredit.hpp"
#include "orchestrator/OrchestratorClient.hpp"

namespace quarro::app::credit_api {

template <class T>
using Async = OrchestratorClient::Async<T>;
template <class T>
using Result = OrchestratorClient::Result<T>;
using Done = OrchestratorClient::Done;

// Nothing when the organization has no readable credit (403, 404) or the body is no credit record.
Async<Result<std::optional<PrepaidCredit>>> prepaidCredit(const OrchestratorClient& client,
                                                          std::string orgId);

}  // namespace quarro::app::credit_api
