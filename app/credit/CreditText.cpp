// Credit figures as text. Money is formatted from the integer cents, so every amount an int64 can hold
// comes out exact, grouped the US way.
#include "credit/CreditText.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include "quarro/platform/foundation/FixedFormat.hpp"
#include "quarro/platform/foundation/MoneyFormat.hpp"

#include "models/TextTrim.hpp"

namespace quarro::app {
namespace {

using platform::foundation::FixedFormat;

// a - b held to the int64 range: the figures come from the service and may be anything.
std::int64_t minus(std::int64_t a, std::int64_t b) {
  std::int64_t out;
  // The builtin returns true when the exact difference does not fit. Plain signed subtraction
  // would be undefined behaviour there.
  if (!__builtin_sub_overflow(a, b, &out)) return out;
  // Overflow needs operands of opposite sign, so the sign of b tells the direction: taking away a
  // negative b overflows upwards, a positive one downwards.
  return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

std::string CreditText::usd(std::int64_t cents) {
  return platform::foundation::formatCents(cents, platform::foundation::MoneyStyle::grouped);
}

std::string CreditText::usdRound(std::int64_t cents) {
  return platform::foundation::formatCents(cents, platform::foundation::MoneyStyle::groupedWhole);
}

std::string CreditText::dayMonth(std::optional<Date> date) {
  if (!date) return "";
  return FixedFormat::utcDate(*date, "d MMMM");
}

std::int64_t CreditText::daysSince(std::optional<Date> date, Date now) {
  if (!date) return 0;
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *date).count();
  // A first payment dated after `now`, as with clocks that disagree, counts as no days rather than
  // negative ones.
  if (seconds < 0) return 0;
  // Integer division drops the started day: 86399 seconds give 0 days and 86400 give 1.
  return seconds / 86400;
}

std::string CreditText::machinesAtOnce(std::int64_t count) {
  return std::to_string(count) + (count == 1 ? " machine" : " machines") + " at once";
}

std::string CreditText::nextTierLine(const PrepaidCredit& credit, const PrepaidCredit::Tier& next, Date now) {
  std::string level = std::to_string(next.level);
  // Level 0 is answered before the arithmetic, so no amount or day count is shown at that level.
  if (credit.tier.level == 0) return "Your first top-up opens Tier " + level;
  // Both requirements are measured separately and only the unmet ones are named. Needing 10000
  // cents and 30 days, with 2500 paid and the first payment 12 days ago, gives "$75 and 18 days".
  // Without a first payment date the full day count is still missing.
  std::int64_t gap = minus(next.needPaidCents, credit.paidCents);
  std::int64_t days = minus(next.needDays, daysSince(credit.firstPaidAt, now));
  std::string parts;
  if (gap >= 1) parts = usdRound(gap);
  if (days > 0) {
    if (!parts.empty()) parts += " and ";
    parts += std::to_string(days) + (days == 1 ? " day" : " days");
  }
  // Nothing is missing, although `next` is still listed as the next tier.
  if (parts.empty()) return "Tier " + level + " opens today";
  return parts + " to Tier " + level;
}

std::string CreditText::unlocks(const PrepaidCredit::Tier& tier) {
  return "Unlocks " + usdRound(tier.creditPer30DaysCents) + " per month and " +
         machinesAtOnce(tier.machinesAtOnce) + ". Credit we gave you doesn't count.";
}

double CreditText::trackFill(const PrepaidCredit& credit) {
  const auto& ladder = credit.ladder;
  std::size_t n = ladder.size();
  // One tier or none makes no track, and n - 1 below would be a zero divisor.
  if (n < 2) return 0;
  std::size_t i = 0;
  while (i < n && ladder[i].level != credit.tier.level) ++i;
  if (i == n) return 0;
  // The top tier fills the track. Returning here also keeps ladder[i + 1] within the vector.
  if (i == n - 1) return 1;
  // Differences of wide amounts are taken in floating point so no subtraction can overflow.
  double span =
      static_cast<double>(ladder[i + 1].needPaidCents) - static_cast<double>(ladder[i].needPaidCents);
  double progress = 0;
  // Equal or descending amounts would give a zero or negative divisor; progress then stays 0 and
  // the fill ends at the current node.
  if (span >= 1) {
    progress = (static_cast<double>(credit.paidCents) - static_cast<double>(ladder[i].needPaidCents)) / span;
    // The clamp keeps the fill between the current node and the next, even when enough is paid for
    // the next tier but its days are still missing.
    progress = std::clamp(progress, 0.0, 1.0);
  }
  // Nodes are evenly spaced whatever their amounts. With four tiers, the current one at index 2
  // and half of its span paid, the fill is (2 + 0.5) / 3, about 0.83.
  return (static_cast<double>(i) + progress) / static_cast<double>(n - 1);
}

std::string CreditText::trackLabel(const PrepaidCredit& credit, const PrepaidCredit::Tier& tier) {
  // Comes first so that the current tier shows what was really paid, not its requirement. Level 0
  // is excluded and falls through to the texts below.
  if (tier.level == credit.tier.level && tier.level >= 1) return usdRound(credit.paidCents) + " paid";
  if (tier.needPaidCents <= 1) return "First top-up";
  return usdRound(tier.needPaidCents) + " paid";
}

std::string CreditText::stoppedFiles(std::string_view org) {
  std::string name = trimWhitespaceAndNewlines(org);
  // Tested after trimming, so a name of spaces alone also gets the general wording.
  if (name.empty()) name = "This organization";
  return name + " is out of credit. Add credit and the workspace starts again.";
}

}  // namespace quarro::app
