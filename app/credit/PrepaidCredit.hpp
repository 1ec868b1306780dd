// An organization's prepaid credit as the orchestrator reports it: balance, tier ladder, auto-recharge
// rule, top-ups (newest first) and why auto-recharge was stopped. Amounts are US cents.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarro/platform/foundation/Iso8601.hpp"

namespace quarro::app {

struct PrepaidCredit {
  using Date = platform::foundation::Date;

  struct Rule {
    std::int64_t thresholdCents = 0;
    std::int64_t amountCents = 0;
    bool operator==(const Rule&) const = default;
  };

  struct Tier {
    std::int64_t level = 0;
    std::int64_t machinesAtOnce = 0;
    std::int64_t creditPer30DaysCents = 0;
    std::int64_t needPaidCents = 0;
    std::int64_t needDays = 0;
    bool operator==(const Tier&) const = default;
  };

  struct TopUp {
    std::string id;
    std::int64_t creditCents = 0;
    std::int64_t totalCents = 0;
    std::string source = "manual";  // "auto" when auto-recharge made it
    std::optional<Date> created;
    bool operator==(const TopUp&) const = default;
  };

  struct RechargeStop {
    enum class Reason { declined, needsConfirmation, noCard };
    Reason reason = Reason::declined;
    std::optional<Date> at;
    std::int64_t creditCents = 0;
    std::optional<std::string> paymentIntent;  // never empty
    bool operator==(const RechargeStop&) const = default;
  };

  std::int64_t availableCents = 0;
  std::int64_t creditCents = 0;
  std::int64_t drawnCents = 0;
  std::optional<Rule> autoRecharge;
  Tier tier;
  std::optional<Tier> next;
  std::vector<Tier> ladder;
  std::int64_t paidCents = 0;
  std::optional<Date> firstPaidAt;
  std::int64_t added30DaysCents = 0;
  std::int64_t roomCents = 0;
  std::vector<TopUp> topUps;
  std::optional<Date> outOfCreditSince;
  std::optional<RechargeStop> rechargeStopped;

  bool operator==(const PrepaidCredit&) const = default;

  // The record in a reply body; nothing when the body is not a credit record (not JSON, a known key
  // of the wrong type, or no "available_cents" or "tier").
  static std::optional<PrepaidCredit> decode(std::string_view body);
  // An internet date-time with or without fractional seconds; nothing for any other text.
  static std::optional<Date> parseDate(std::string_view text);
};

}  // namespace quarro::app
