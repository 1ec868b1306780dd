// Prepaid credit: the billing command, out-of-credit explanations and money with thousands separators.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "api/OrgInUse.hpp"
#include "api/Records.hpp"
#include "support/Context.hpp"
#include "support/TimeFormat.hpp"

namespace quarro::cli {

// Holds the values that fetchCredit fills from one reply and renderCredit prints, with all money
// in integer cents. The numbers start at zero and the parts that may be absent are optionals, so a
// partial reply still gives a view that can be rendered. The functions below divide into
// formatting, the credit request, and errors worded for the user.
struct AutoRechargeRule {
  std::int64_t thresholdCents = 0;
  std::int64_t amountCents = 0;
};

struct CreditTier {
  std::int64_t level = 0;
  std::int64_t machinesAtOnce = 0;
  std::int64_t creditPer30DaysCents = 0;
  // Both conditions describe how this tier is reached: total payments, and days since the first
  // payment. Zero days means the rendered text mentions no waiting time.
  std::int64_t needPaidCents = 0;
  std::int64_t needDays = 0;
};

struct CreditView {
  std::int64_t availableCents = 0;
  // Empty means auto-recharge is off.
  std::optional<AutoRechargeRule> autoRecharge;
  CreditTier tier;
  std::optional<CreditTier> next;
  std::int64_t paidCents = 0;
  // Empty counts as zero days in daysSince.
  std::optional<SysTime> firstPaidAt;
  std::int64_t addedCents = 0;
  std::int64_t roomCents = 0;
};

std::string thousands(std::uint64_t n);
std::string usd(std::int64_t cents);
std::string usdRound(std::int64_t cents);
std::int64_t daysSince(const std::optional<SysTime>& t, SysTime now);
std::string orgBillingPage(const std::string& orgId);

Result<CreditView> fetchCredit(const Context& ctx, const std::string& orgId);
Status billingCommand(const Context& ctx, const std::vector<std::string>& args);
std::string renderCredit(const OrgView& org, const CreditView& credit, SysTime now);
Error creditOutError(const OrgView& org);
std::optional<Error> explainCreditExhausted(const Context& ctx, const std::optional<Error>& err);
Error workspaceStoppedErrorFor(const Context& ctx, const std::string& label, const std::string& reason,
                               const Workstation& ws);
Error workspaceStoppedError(const std::string& label, const std::string& reason);

}  // namespace quarro::cli
