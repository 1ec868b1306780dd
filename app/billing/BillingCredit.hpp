// What the billing page needs of an organization's prepaid credit. The credit feature reads the credit and
// draws the prepaid cards; the billing page only tests whether there is credit and lists its top-ups.
#pragma once

#include <any>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "quarro/platform/dispatch/Async.hpp"

#include "billing/BillingHistory.hpp"

namespace quarro::app {

class OrchestratorClient;

struct BillingCredit {
  std::vector<BillingHistory::TopUp> topUps;
  std::any record;  // the PrepaidCredit, handed to the prepaid cards unchanged

  // Reads an organization's credit with the client given; none when it has none or the read fails.
  using Reader = std::function<platform::dispatch::Async<std::optional<BillingCredit>>(
      OrchestratorClient client, std::string orgId)>;
};

}  // namespace quarro::app
