// The referrals endpoint.
#pragma once

#include "orchestrator/OrchestratorClient.hpp"
#include "referrals/ReferralsOverview.hpp"

namespace quarro::app::referral_api {

template <class T>
using Async = OrchestratorClient::Async<T>;
template <class T>
using Result = OrchestratorClient::Result<T>;
using Done = OrchestratorClient::Done;

// The client is taken by reference, and a coroutine does not copy it, so it has to outlive the
// awaited call.
Async<Result<ReferralsOverview>> referrals(const OrchestratorClient& client);

}  // namespace quarro::app::referral_api
