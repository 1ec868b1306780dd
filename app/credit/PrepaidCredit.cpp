// Reading of the credit JSON. Hand-written rather than a field table: a present key of the wrong type
// spoils the whole record, while a date that does not read is only absent.
#include "credit/PrepaidCredit.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "models/JsonCodec.hpp"

namespace quarro::app {
namespace {

using Json = nlohmann::json;

// Thrown inside decode only, for a known key with a value of another type.
struct WrongType {};

const Json* member(const Json& object, const char* key) {
  return json::present(object, key);
}

// An absent key reads as 0, so a caller that must tell absence from a real zero has to look the
// key up itself, as decode does for the balance.
std::int64_t integer(const Json& object, const char* key) {
  const Json* v = member(object, key);
  if (!v) return 0;
  auto n = json::wholeNumber(*v);
  if (!n) throw WrongType{};
  return *n;
}

// Absence comes back as nullopt and an empty string as itself; stop() and readTopUps rely on the
// difference.
std::optional<std::string> text(const Json& object, const char* key) {
  const Json* v = member(object, key);
  if (!v) return std::nullopt;
  if (!v->is_string()) throw WrongType{};
  return v->get<std::string>();
}

// Two kinds of bad date part ways here: a value that is not a string throws in text() and spoils
// the record, while a string that is no date gives nothing.
std::optional<PrepaidCredit::Date> date(const Json& object, const char* key) {
  auto t = text(object, key);
  if (!t) return std::nullopt;
  return PrepaidCredit::parseDate(*t);
}

// Null means absent. A pointer returned from here is known to be an object, which lets rule() and
// stop() read keys from it without checking again.
const Json* nested(const Json& object, const char* key) {
  const Json* v = member(object, key);
  if (v && !v->is_object()) throw WrongType{};
  return v;
}

const Json* list(const Json& object, const char* key) {
  const Json* v = member(object, key);
  if (v && !v->is_array()) throw WrongType{};
  return v;
}

PrepaidCredit::Tier readTier(const Json& j) {
  if (!j.is_object()) throw WrongType{};
  // Filled by position, so the order must follow the fields of Tier. They are all int64, and the
  // compiler would not notice two of them swapped.
  return {integer(j, "level"), integer(j, "machines_at_once"), integer(j, "credit_per_30_days_cents"),
          integer(j, "need_paid_cents"), integer(j, "need_days")};
}

std::optional<PrepaidCredit::Rule> rule(const Json* j) {
  if (!j) return std::nullopt;
  std::int64_t threshold = integer(*j, "threshold_cents");
  std::int64_t amount = integer(*j, "amount_cents");
  // An amount below one cent counts as no rule. The test comes after both reads, so a threshold of
  // the wrong type still spoils the record even when the amount is 0.
  if (amount < 1) return std::nullopt;
  return PrepaidCredit::Rule{threshold, amount};
}

// A word not listed here gives no reason, and so no stop, but the rest of the record stays
// readable.
std::optional<PrepaidCredit::RechargeStop::Reason> reason(const std::optional<std::string>& wire) {
  using R = PrepaidCredit::RechargeStop::Reason;
  if (!wire) return std::nullopt;
  if (*wire == "declined") return R::declined;
  if (*wire == "needs_confirmation") return R::needsConfirmation;
  if (*wire == "no_card") return R::noCard;
  return std::nullopt;
}

std::optional<PrepaidCredit::RechargeStop> stop(const Json* j) {
  if (!j) return std::nullopt;
  // Every key is checked for its type even when the reason makes it no stop.
  auto why = reason(text(*j, "reason"));
  auto at = date(*j, "at");
  auto cents = integer(*j, "credit_cents");
  auto intent = text(*j, "payment_intent");
  if (!why) return std::nullopt;
  // Keeps the promise that paymentIntent is never empty: an empty string becomes an absent one.
  if (intent && intent->empty()) intent.reset();
  return PrepaidCredit::RechargeStop{*why, at, cents, std::move(intent)};
}

std::vector<PrepaidCredit::TopUp> readTopUps(const Json* j) {
  std::vector<PrepaidCredit::TopUp> out;
  if (!j) return out;
  for (const auto& element : *j) {
    if (!element.is_object()) throw WrongType{};
    auto id = text(element, "id");
    PrepaidCredit::TopUp t{id.value_or(""), integer(element, "credit_cents"), integer(element, "total_cents"),
                           text(element, "source").value_or("manual"), date(element, "created")};
    // An entry without an id is dropped, but only after its other keys were read, so a wrong type
    // in it still spoils the record. An id that is present but empty is kept.
    if (id) out.push_back(std::move(t));
  }
  // Newest first; undated ones after every dated one, each group in the order received.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    // Two undated entries compare as equal, which the sort needs for a consistent order; the
    // stable sort then leaves them as received. Dates of 1 May, none and 3 May come out as 3 May,
    // 1 May, none.
    if (a.created && b.created) return *a.created > *b.created;
    return a.created.has_value() && !b.created.has_value();
  });
  return out;
}

}  // namespace

std::optional<PrepaidCredit::Date> PrepaidCredit::parseDate(std::string_view text) {
  return platform::foundation::Iso8601::parseAny(text);
}

std::optional<PrepaidCredit> PrepaidCredit::decode(std::string_view body) {
  // With false as the last argument the parser does not throw on bad JSON but returns a discarded
  // value, tested next.
  Json j = Json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  try {
    PrepaidCredit c;
    // Looked up apart from the reads below because those turn a missing key into 0 or a default
    // tier. The pointers refer into `j`, which must stay alive and unchanged until the test at the
    // end.
    const Json* available = member(j, "available_cents");
    const Json* current = nested(j, "tier");
    c.availableCents = integer(j, "available_cents");
    c.creditCents = integer(j, "credit_cents");
    c.drawnCents = integer(j, "drawn_cents");
    c.autoRecharge = rule(nested(j, "auto_recharge"));
    if (current) c.tier = readTier(*current);
    if (const Json* n = nested(j, "next")) c.next = readTier(*n);
    if (const Json* l = list(j, "ladder"))
      for (const auto& t : *l) c.ladder.push_back(readTier(t));
    c.paidCents = integer(j, "paid_cents");
    c.firstPaidAt = date(j, "first_paid_at");
    c.added30DaysCents = integer(j, "added_30_days_cents");
    c.roomCents = integer(j, "room_cents");
    c.topUps = readTopUps(list(j, "top_ups"));
    c.outOfCreditSince = date(j, "out_of_credit_since");
    c.rechargeStopped = stop(nested(j, "recharge_stopped"));
    // Tests that the keys are there, not their values: a balance of 0 is a valid record, a missing
    // balance is not.
    if (!available || !current) return std::nullopt;
    return c;
  } catch (const WrongType&) {
    // The helpers above throw from any depth, and the half-filled record is discarded here, so the
    // caller gets a full record or nothing.
    return std::nullopt;
  }
}

}  // namespace quarro::app
