// Grouping of invoices by month and currency.
#include "billing/InvoiceMonth.hpp"

#include <algorithm>
#include <map>

#include "quarro/platform/foundation/UnicodeText.hpp"

#include "billing/BillingFormat.hpp"

namespace quarro::app {

namespace {

// Groups an organization's invoices into one entry per month and currency. Each invoice is turned
// into a text key, and a map from key to position in the result decides whether it opens a new
// entry or is added to an existing one. Lower ranks are worse, so an unknown status at -1 beats
// even uncollectible at 0.
int rank(const std::string& status) {
  auto s = platform::foundation::UnicodeText::lowercased(status);
  if (s == "uncollectible") return 0;
  if (s == "open") return 1;
  if (s == "draft") return 2;
  if (s == "paid") return 3;
  if (s == "void") return 4;
  return -1;
}

std::string keyOf(const Invoice& invoice) {
  std::string currency = invoice.currency.value_or("");
  if (!invoice.periodLabel) return "undated-" + currency;
  auto [year, month] = BillingFormat::yearMonth(*invoice.periodLabel);
  return std::to_string(year) + "-" + std::to_string(month) + "-" + currency;
}

}  // namespace

std::string worseInvoiceStatus(const std::string& a, const std::string& b) {
  return rank(b) < rank(a) ? b : a;
}

std::vector<InvoiceMonth> groupInvoicesByMonth(const std::vector<Invoice>& invoices) {
  std::vector<InvoiceMonth> months;
  std::map<std::string, std::size_t> byKey;
  for (const auto& invoice : invoices) {
    auto key = keyOf(invoice);
    auto found = byKey.find(key);
    if (found == byKey.end()) {
      byKey.emplace(key, months.size());
      // The first invoice of a key seeds the whole entry, its total and status included.
      months.push_back(
          {key, invoice.periodLabel, invoice.amountDue, invoice.currency, invoice.status, {invoice}});
      continue;
    }
    auto& m = months[found->second];
    m.total += invoice.amountDue;
    if (invoice.periodLabel)
      m.labelAt = m.labelAt ? std::max(*m.labelAt, *invoice.periodLabel) : *invoice.periodLabel;
    // A missing currency and an empty one share a key, so a later invoice may fill this in.
    if (!m.currency) m.currency = invoice.currency;
    m.status = worseInvoiceStatus(m.status, invoice.status);
    m.invoices.push_back(invoice);
  }
  std::stable_sort(months.begin(), months.end(), [](const InvoiceMonth& x, const InvoiceMonth& y) {
    // Undated entries never sort before another, which leaves them last.
    return x.labelAt && (!y.labelAt || *y.labelAt < *x.labelAt);
  });
  return months;
}

}  // namespace quarro::app
