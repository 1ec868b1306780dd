// History rows of top-ups and invoices, and the chip of each.
#include "billing/BillingHistory.hpp"

#include <algorithm>

#include "quarro/platform/foundation/FixedFormat.hpp"
#include "quarro/platform/foundation/UnicodeText.hpp"

#include "billing/BillingFormat.hpp"

namespace quarro::app {

namespace {

// Maps top-ups, account invoices and workspace invoices to one row type, so that the page can join
// them in a single list. Each mapper keeps the order of its input; sorting is a separate step, to
// be done after the lists are joined. The chip is worked out from a row's status and total when
// asked for, and isn't stored.
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    // Skipping empty parts keeps stray dots out: "", "A-7", "" gives just "A-7".
    if (p.empty()) continue;
    if (!out.empty()) out += " \u00b7 ";
    out += p;
  }
  return out;
}

std::optional<HistoryRow::Date> dateOf(std::optional<std::int64_t> unix) {
  if (!unix) return std::nullopt;
  return HistoryRow::Date{std::chrono::seconds{*unix}};
}

std::optional<std::string> documentOf(const std::optional<std::string>& pdf,
                                      const std::optional<std::string>& hosted) {
  // The PDF wins whenever it is present; the hosted page is only the fallback.
  return pdf ? pdf : hosted;
}

}  // namespace

std::string_view HistoryRow::label(Kind kind) {
  return kind == Kind::topUp ? "Top-up" : "Invoice";
}

HistoryRow::Chip HistoryRow::chip() const {
  auto s = platform::foundation::UnicodeText::lowercased(status);
  // Must come before the tests for paid and void, or a zero total would read "Paid" or "Void". A
  // zero total that is still open reads "Open".
  if (totalCents == 0 && (s == "paid" || s == "void")) return {"No charge", Tone::neutral};
  if (s == "paid") return {"Paid", Tone::success};
  if (s == "open") return {"Open", Tone::warning};
  if (s == "uncollectible") return {"Unpaid", Tone::error};
  if (s == "void") return {"Void", Tone::neutral};
  // Also the answer for a status not listed above, an empty one included.
  return {"Draft", Tone::neutral};
}

std::vector<HistoryRow> BillingHistory::accountInvoices(const std::vector<Invoice>& invoices) {
  std::vector<HistoryRow> rows;
  for (const auto& i : invoices) {
    // Rows are filled by position, so these values must follow the order of HistoryRow's members.
    // The amount due serves as both amounts here, since an account invoice has no separate part.
    rows.push_back({i.id, dateOf(i.periodLabel), HistoryRow::Kind::invoice,
                    joined({i.periodLabel ? BillingFormat::monthYear(*i.periodLabel) : "",
                            i.number.value_or(""), i.summary.value_or("")}),
                    i.status, i.amountDue, i.amountDue, documentOf(i.pdfUrl, i.hostedInvoiceUrl)});
  }
  return rows;
}

std::vector<HistoryRow> BillingHistory::workspaceInvoices(const std::vector<WorkspaceInvoice>& invoices,
                                                          const std::string& workspace) {
  std::vector<HistoryRow> rows;
  for (const auto& i : invoices) {
    // The row is dated by payment when there is one, while its text names the month the period
    // began. An invoice for March paid on 2 April sorts under 2 April but still says March.
    auto at = i.paidAt ? i.paidAt : i.periodStart;
    rows.push_back(
        {i.id, dateOf(at), HistoryRow::Kind::invoice,
         joined({i.periodStart ? BillingFormat::monthYear(*i.periodStart) : "", i.number.value_or(""),
                 workspace + "\u2019s part of " + BillingFormat::usd(i.totalCents)}),
         i.status, i.totalCents, i.partCents, documentOf(i.pdfUrl, i.hostedInvoiceUrl)});
  }
  return rows;
}

std::vector<HistoryRow> BillingHistory::topUps(const std::vector<TopUp>& topUps, const std::string& card) {
  std::vector<HistoryRow> rows;
  for (const auto& t : topUps) {
    // Any source other than "auto" is worded as added by hand.
    std::string details = std::string(t.source == "auto" ? "Auto-recharge" : "Added by hand") + " \u00b7 " +
                          card + " \u00b7 " + BillingFormat::usd(t.totalCents) + " with tax";
    // The status is fixed at "paid", so the chip reads "Paid", or "No charge" for a zero total. A
    // top-up has no document to open.
    rows.push_back({t.id, t.created, HistoryRow::Kind::topUp, details, "paid", t.totalCents, t.creditCents,
                    std::nullopt});
  }
  return rows;
}

std::vector<HistoryRow> BillingHistory::newestFirst(std::vector<HistoryRow> rows) {
  // Two rows without a time compare false both ways, as the sort requires, and so keep their
  // order.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const HistoryRow& x, const HistoryRow& y) { return x.at && (!y.at || *y.at < *x.at); });
  return rows;
}

std::string BillingHistory::day(std::optional<HistoryRow::Date> date) {
  if (!date) return "\u2014";
  return platform::foundation::FixedFormat::utcDate(*date, "d MMM yyyy");
}

}  // namespace quarro::app
