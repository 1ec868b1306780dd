// The refusal sets of requests a spend cap or exhausted credit can refuse (`SpendCapped`): a workspace's
// start, pause and deletion, and the account's device sessions and keys.
#pragma once

#include "orchestrator/Refusals.hpp"

namespace quarro::app::refusals {

// A spend cap, else the status, with the no-organization notice.
Set spendCapOrStatus();
// A spend cap, else the server's message or the status.
Set spendCapOrMessage();

}  // namespace quarro::app::refusals
