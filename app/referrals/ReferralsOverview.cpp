// Reading of the referral overview, and the wording of its rows.
#include "referrals/ReferralsOverview.hpp"

#include <chrono>

#include "quarro/platform/foundation/FixedFormat.hpp"
#include "quarro/platform/foundation/MoneyFormat.hpp"

#include "models/JsonCodec.hpp"
#include "models/RandomUUID.hpp"

namespace quarro::app {
namespace {

// Reading and writing share this one table, so a changed key affects both. The defaults repeat the
// member initialisers in the header; change them together, or a decoded record without a key will
// differ from a default-constructed one.
auto termsFields() {
  using T = ReferralTerms;
  using json::defaulted;
  return std::tuple{defaulted("rate_percent", &T::ratePercent, std::int64_t{10}),
                    defaulted("window_days", &T::windowDays, std::int64_t{90}),
                    defaulted("referrer_min_boost_cents", &T::referrerMinBoostCents, std::int64_t{5000}),
                    defaulted("max_per_year", &T::maxPerYear, std::int64_t{5}),
                    defaulted("qualified_this_year", &T::qualifiedThisYear, std::int64_t{0})};
}

auto rowFields() {
  using R = ReferralRow;
  using json::defaulted;
  using json::optional;
  // The id's default comes from a function and not a fixed value, so that two rows without an id
  // don't share one. Decoding the same reply twice therefore gives such rows different ids, and
  // they compare unequal. The optional times stay empty when absent.
  return std::tuple{json::defaultedBy<R, std::string>("id", &R::id, newRandomUuid),
                    defaulted("masked_email", &R::maskedEmail, "\u2022\u2022\u2022"),
                    defaulted("state", &R::state, "pending"),
                    defaulted("cleared_cents", &R::clearedCents, std::int64_t{0}),
                    defaulted("earned_cents", &R::earnedCents, std::int64_t{0}),
                    defaulted("granted_cents", &R::grantedCents, std::int64_t{0}),
                    optional("created_at", &R::createdAt),
                    optional("qualified_at", &R::qualifiedAt),
                    optional("window_ends_at", &R::windowEndsAt),
                    optional("credit_at", &R::creditAt)};
}

// Missing terms or referrals fall back to default terms and an empty list, so a reply without them
// can still be shown.
auto overviewFields() {
  using O = ReferralsOverview;
  using json::defaulted;
  return std::tuple{defaulted("code", &O::code, ""),
                    defaulted("link", &O::link, ""),
                    defaulted("credit_balance_cents", &O::creditBalanceCents, std::int64_t{0}),
                    defaulted("pending_cents", &O::pendingCents, std::int64_t{0}),
                    defaulted("terms", &O::terms, ReferralTerms{}),
                    defaulted("referrals", &O::referrals, std::vector<ReferralRow>{})};
}

// Takes the place of a date the reply did not give.
const std::string kDash = "\u2014";

}  // namespace

json::Decoded<ReferralTerms> ReferralTerms::fromJson(const json::Json& j) {
  return json::decodeRecord<ReferralTerms>(j, termsFields());
}
json::Json ReferralTerms::toJson() const {
  return json::encodeRecord(*this, termsFields());
}
json::Decoded<ReferralRow> ReferralRow::fromJson(const json::Json& j) {
  return json::decodeRecord<ReferralRow>(j, rowFields());
}
json::Json ReferralRow::toJson() const {
  return json::encodeRecord(*this, rowFields());
}
json::Decoded<ReferralsOverview> ReferralsOverview::fromJson(const json::Json& j) {
  return json::decodeRecord<ReferralsOverview>(j, overviewFields());
}
json::Json ReferralsOverview::toJson() const {
  return json::encodeRecord(*this, overviewFields());
}

// The sign stays in front of the "$" for every negative amount, so -50 cents never reads as $0.50.
std::string ReferralFormat::moneyShort(std::int64_t cents) {
  return platform::foundation::formatCents(cents, platform::foundation::MoneyStyle::plainWhole);
}

std::string ReferralFormat::money(std::int64_t cents) {
  return platform::foundation::formatCents(cents, platform::foundation::MoneyStyle::cents);
}

// UTC keeps the day the same on every computer: 1700000000 is 22:13 on 14 November in UTC and
// gives "14 Nov", though it is already the 15th further east.
std::string ReferralFormat::dayMonth(std::int64_t unixSeconds) {
  return platform::foundation::FixedFormat::utcDate(
      std::chrono::system_clock::time_point{std::chrono::seconds{unixSeconds}}, "d MMM");
}

// Maps the state text to four ways of showing it. "pending", "expired" and states not named here
// all end up as waiting, so a new state shows no amount until it is added.
ReferralRow::Presentation ReferralRow::presentation() const {
  if (state == "settled" || state == "clawed_back") return Presentation::credited;
  if (state == "qualified" || state == "review") return Presentation::clearing;
  if (state == "tranche_1") return Presentation::earning;
  return Presentation::waiting;
}

// Shows earnedCents, not grantedCents. Since it follows presentation(), a clawed back row still
// has its amount.
std::optional<std::string> ReferralRow::amountTitle() const {
  if (presentation() == Presentation::waiting) return std::nullopt;
  return ReferralFormat::money(earnedCents);
}

// Words the row by its presentation. For example, "tranche_1" with 5050 cleared cents and a window
// ending at 1700000000 gives "$50.50 of boost spend · earning until 14 Nov".
std::string ReferralRow::sublabel(std::int64_t referrerMinBoostCents) const {
  auto day = [](std::optional<std::int64_t> t) { return t ? ReferralFormat::dayMonth(*t) : kDash; };
  std::string cleared = ReferralFormat::moneyShort(clearedCents);
  const std::string dot = " \u00b7 ";
  switch (presentation()) {
    case Presentation::credited:
      return cleared + " of boost spend" + dot + "window closed";
    case Presentation::clearing:
      return cleared + " reached " + day(qualifiedAt) + dot + "credit arrives " + day(creditAt);
    case Presentation::earning:
      return cleared + " of boost spend" + dot + "earning until " + day(windowEndsAt);
    case Presentation::waiting:
      // Waiting rows leave the switch because their wording also depends on the state and the
      // amount spent.
      break;
  }
  // Tested before the amount, so an expired row with some spend still says that the window is
  // closed.
  if (state == "expired") return "Signed up " + day(createdAt) + dot + "window closed";
  if (clearedCents < 1) return "Signed up " + day(createdAt) + dot + "no boost yet";
  // With 2000 cleared cents and a minimum of 5000 this reads "$20 of boost spend · waiting on $50
  // of your own boost".
  return cleared + " of boost spend" + dot + "waiting on " +
         ReferralFormat::moneyShort(referrerMinBoostCents) + " of your own boost";
}

}  // namespace quarro::app
