// Reading of a workspace's billing reply, key by key, with its defaults.
#include "billing/WorkspaceBilling.hpp"

#include "billing/Rfc3339.hpp"
#include "models/JsonCodec.hpp"
#include "models/LenientRole.hpp"
#include "models/RandomUUID.hpp"

namespace quarro::app {

namespace {

using json::Json;

// Text whose empty value counts as none.
template <class R>
json::Custom<R, std::optional<std::string>> nonEmpty(const char* key, std::optional<std::string> R::*member) {
  // The reader gets a null pointer when there is no value. Text that is empty ends up the same as
  // no text, while a value that is not text passes its error on. The writer returns nothing for
  // none, so an empty text read once is not written back as "".
  return {key, member,
          [](const Json* v) -> json::Decoded<std::optional<std::string>> {
            if (!v) return std::optional<std::string>{};
            auto s = json::decodeValue<std::string>(*v);
            if (!s) return std::unexpected(s.error());
            if (s->empty()) return std::optional<std::string>{};
            return std::optional<std::string>(std::move(*s));
          },
          [](const std::optional<std::string>& s) -> std::optional<Json> {
            if (!s) return std::nullopt;
            return Json(*s);
          }};
}

// An RFC 3339 text; one that does not parse is no time.
template <class R>
json::Custom<R, std::optional<std::int64_t>> rfc3339(const char* key,
                                                     std::optional<std::int64_t> R::*member) {
  // Bad text and a bad type differ here: a string that is no time gives none, but a number in its
  // place is an error. The writer returns nothing even when a time is set, so these fields do not
  // survive toJson followed by fromJson.
  return {key, member,
          [](const Json* v) -> json::Decoded<std::optional<std::int64_t>> {
            if (!v) return std::optional<std::int64_t>{};
            auto s = json::decodeValue<std::string>(*v);
            if (!s) return std::unexpected(s.error());
            return Rfc3339::unix(*s);
          },
          [](const std::optional<std::int64_t>&) -> std::optional<Json> { return std::nullopt; }};
}

// Unix seconds as a number; 0 and below count as none.
template <class R>
json::Custom<R, std::optional<std::int64_t>> positiveTime(const char* key,
                                                          std::optional<std::int64_t> R::*member) {
  // The limit is on the value, not the type: 0 and -5 give none, 1 is kept, and text is an error.
  return {key, member,
          [](const Json* v) -> json::Decoded<std::optional<std::int64_t>> {
            if (!v) return std::optional<std::int64_t>{};
            auto n = json::decodeValue<std::int64_t>(*v);
            if (!n) return std::unexpected(n.error());
            if (*n < 1) return std::optional<std::int64_t>{};
            return std::optional<std::int64_t>(*n);
          },
          [](const std::optional<std::int64_t>& n) -> std::optional<Json> {
            if (!n) return std::nullopt;
            return Json(*n);
          }};
}

// Both times go through rfc3339, so encoding a budget keeps its cap and spending but drops when it
// warned and was reached.
auto budgetFields() {
  using B = WorkspaceBudget;
  return std::tuple{json::defaulted("cap_cents", &B::capCents, std::int64_t{0}),
                    json::defaulted("spent_cents", &B::spentCents, std::int64_t{0}),
                    rfc3339("warned_at", &B::warnedAt), rfc3339("reached_at", &B::reachedAt)};
}

auto lineFields() {
  using L = WorkspaceBillingLine;
  // The generator is passed instead of a value, so each line without a key gets its own UUID.
  // Decoding the same reply twice gives such a line two different keys; do not match lines across
  // replies by them.
  return std::tuple{json::defaultedBy<L, std::string>("key", &L::key, newRandomUuid),
                    json::defaulted("kind", &L::kind, ""),
                    json::defaulted("label", &L::label, ""),
                    nonEmpty("sublabel", &L::sublabel),
                    json::defaulted("cents", &L::cents, std::int64_t{0}),
                    json::defaulted("units", &L::units, std::int64_t{0})};
}

auto cardFields() {
  using C = PayerCard;
  // The default covers a missing brand; one sent as an empty string is turned into "Card" later,
  // by WorkspaceBillingText::brandName.
  return std::tuple{json::defaulted("brand", &C::brand, "Card"), nonEmpty("last4", &C::last4),
                    nonEmpty("detail", &C::detail)};
}

auto payerWorkspaceFields() {
  // These are the only required keys among this reply's tables. sharedPayer compares the id and
  // prints the name, so a made-up default would put a wrong or blank workspace into its sentence.
  return std::tuple{json::required("id", &PayerWorkspace::id), json::required("name", &PayerWorkspace::name)};
}

auto payerFields() {
  using P = Payer;
  // The card stays optional instead of defaulting to an empty PayerCard, because billedToCells
  // tells "no card" from "a card without digits".
  return std::tuple{json::defaulted("id", &P::id, ""),
                    json::defaulted("label", &P::label, "Card"),
                    json::defaulted("default", &P::isDefault, false),
                    json::defaulted("details", &P::details, PayerDetails{}),
                    json::optional("card", &P::card),
                    json::defaulted("credit_cents", &P::creditCents, std::int64_t{0}),
                    json::defaulted("workspaces", &P::workspaces, std::vector<PayerWorkspace>{})};
}

auto invoiceFields() {
  using I = WorkspaceInvoice;
  // Invoice times are Unix numbers, unlike the RFC 3339 texts of the budget and the period. An id
  // made up here is new at each decoding, as with the billing lines.
  return std::tuple{json::defaultedBy<I, std::string>("id", &I::id, newRandomUuid),
                    nonEmpty("number", &I::number),
                    positiveTime("period_start", &I::periodStart),
                    json::defaulted("total_cents", &I::totalCents, std::int64_t{0}),
                    json::defaulted("part_cents", &I::partCents, std::int64_t{0}),
                    json::optional("currency", &I::currency),
                    json::defaulted("status", &I::status, "draft"),
                    positiveTime("paid_at", &I::paidAt),
                    json::optional("hosted_invoice_url", &I::hostedInvoiceUrl),
                    json::optional("pdf_url", &I::pdfUrl)};
}

json::Custom<WorkspaceBilling, OrgRole> ownerUnlessSaid() {
  // A missing role is settled before readLenientRole sees it, so owner is the answer for a reply
  // that names no role, not for one whose role is unknown.
  return {"role", &WorkspaceBilling::role,
          [](const Json* v) -> json::Decoded<OrgRole> {
            if (!v) return OrgRole::owner;
            return json::readLenientRole(v);
          },
          json::writeRole};
}

auto billingFields() {
  using W = WorkspaceBilling;
  // The period is not in this table because its two ends lie in a nested object but are stored
  // flat; fromJson reads it separately.
  return std::tuple{json::defaulted("workspace_id", &W::workspaceId, ""),
                    json::defaulted("workspace", &W::workspace, ""),
                    json::defaulted("spent_cents", &W::spentCents, std::int64_t{0}),
                    json::defaulted("budget", &W::budget, WorkspaceBudget{}),
                    json::defaulted("lines", &W::lines, std::vector<WorkspaceBillingLine>{}),
                    json::optional("payer", &W::payer),
                    json::defaulted("invoices", &W::invoices, std::vector<WorkspaceInvoice>{}),
                    ownerUnlessSaid()};
}

// A stand-by record for the nested "period" object, used only while decoding. Its table comes from
// fields(), in place of the fromJson the other records declare.
struct Period {
  std::optional<std::int64_t> start;
  std::optional<std::int64_t> end;
  static auto fields() { return std::tuple{rfc3339("start", &Period::start), rfc3339("end", &Period::end)}; }
};

}  // namespace

json::Decoded<WorkspaceBudget> WorkspaceBudget::fromJson(const Json& j) {
  return json::decodeRecord<WorkspaceBudget>(j, budgetFields());
}
Json WorkspaceBudget::toJson() const {
  return json::encodeRecord(*this, budgetFields());
}
json::Decoded<WorkspaceBillingLine> WorkspaceBillingLine::fromJson(const Json& j) {
  return json::decodeRecord<WorkspaceBillingLine>(j, lineFields());
}
Json WorkspaceBillingLine::toJson() const {
  return json::encodeRecord(*this, lineFields());
}
json::Decoded<PayerCard> PayerCard::fromJson(const Json& j) {
  return json::decodeRecord<PayerCard>(j, cardFields());
}
Json PayerCard::toJson() const {
  return json::encodeRecord(*this, cardFields());
}
json::Decoded<PayerWorkspace> PayerWorkspace::fromJson(const Json& j) {
  return json::decodeRecord<PayerWorkspace>(j, payerWorkspaceFields());
}
Json PayerWorkspace::toJson() const {
  return json::encodeRecord(*this, payerWorkspaceFields());
}
json::Decoded<Payer> Payer::fromJson(const Json& j) {
  return json::decodeRecord<Payer>(j, payerFields());
}
Json Payer::toJson() const {
  return json::encodeRecord(*this, payerFields());
}
json::Decoded<WorkspaceInvoice> WorkspaceInvoice::fromJson(const Json& j) {
  return json::decodeRecord<WorkspaceInvoice>(j, invoiceFields());
}
Json WorkspaceInvoice::toJson() const {
  return json::encodeRecord(*this, invoiceFields());
}

// Decodes the table first and then fills what depends on the whole reply: the spending of an
// absent budget and the two ends of the period. An error in either decoding fails the reply.
json::Decoded<WorkspaceBilling> WorkspaceBilling::fromJson(const Json& j) {
  auto billing = json::decodeRecord<WorkspaceBilling>(j, billingFields());
  if (!billing) return billing;
  // With spent_cents 1200 and no budget, the budget becomes cap 0 with 1200 spent. A budget that
  // is there but lacks its own spent_cents keeps 0, since only its absence is tested.
  if (!json::present(j, "budget")) billing->budget.spentCents = billing->spentCents;
  if (const Json* period = json::present(j, "period")) {
    auto p = json::decodeValue<Period>(*period);
    // The key is added to the error so that it tells where in the reply the bad value was.
    if (!p) return std::unexpected(json::atKey("period", p.error()));
    // The ends are independent: if start is not a valid time and end is, only end is set.
    billing->periodStart = p->start;
    billing->periodEnd = p->end;
  }
  return billing;
}

// The period is not written, and neither are the budget's times, so the result is not a full copy
// of the record.
Json WorkspaceBilling::toJson() const {
  return json::encodeRecord(*this, billingFields());
}

}  // namespace quarro::app
