// The user's referral programme as GET /v1/referrals reports it: the link, the referral credit, the
// terms and one row per referred person. Amounts are US cents; times are Unix seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/JsonValue.hpp"

namespace quarro::app {

struct ReferralTerms {
  std::int64_t ratePercent = 10;
  std::int64_t windowDays = 90;
  std::int64_t referrerMinBoostCents = 5000;
  std::int64_t maxPerYear = 5;
  std::int64_t qualifiedThisYear = 0;

  bool operator==(const ReferralTerms&) const = default;
  static json::Decoded<ReferralTerms> fromJson(const json::Json& j);
  json::Json toJson() const;
};

struct ReferralRow {
  // How the row's state is shown: its pill, colours and amount.
  enum class Presentation { credited, clearing, earning, waiting };

  std::string id;  // a fresh random UUID when the reply has none
  std::string maskedEmail = "\u2022\u2022\u2022";
  std::string state = "pending";
  std::int64_t clearedCents = 0;  // the referred person's boost spend
  std::int64_t earnedCents = 0;   // what the row shows
  std::int64_t grantedCents = 0;
  std::optional<std::int64_t> createdAt;
  std::optional<std::int64_t> qualifiedAt;
  std::optional<std::int64_t> windowEndsAt;
  std::optional<std::int64_t> creditAt;

  bool operator==(const ReferralRow&) const = default;
  static json::Decoded<ReferralRow> fromJson(const json::Json& j);
  json::Json toJson() const;

  Presentation presentation() const;
  // The earned amount, "$12.34"; none while the row is waiting.
  std::optional<std::string> amountTitle() const;
  // The row's one-line summary.
  std::string sublabel(std::int64_t referrerMinBoostCents) const;
};

struct ReferralsOverview {
  std::string code;
  std::string link;
  std::int64_t creditBalanceCents = 0;
  std::int64_t pendingCents = 0;
  ReferralTerms terms;
  std::vector<ReferralRow> referrals;

  bool operator==(const ReferralsOverview&) const = default;
  static json::Decoded<ReferralsOverview> fromJson(const json::Json& j);
  json::Json toJson() const;
};

// Money and dates as the referrals page writes them.
struct ReferralFormat {
  // "$50", "$50.50", "-$0.50": cents only when there are some.
  static std::string moneyShort(std::int64_t cents);
  // "$12.34", "$0.00", "-$1.50": always two decimals.
  static std::string money(std::int64_t cents);
  // "14 Nov" in UTC for a time in Unix seconds.
  static std::string dayMonth(std::int64_t unixSeconds);
};

}  // namespace quarro::app
