// An organization's invoices grouped into one entry per calendar month (UTC) and currency.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "billing/Invoice.hpp"

namespace quarro::app {

struct InvoiceMonth {
  std::string id;                       // "2025-3-usd", or "undated-usd"
  std::optional<std::int64_t> labelAt;  // the latest period label of the group
  std::int64_t total = 0;
  std::optional<std::string> currency;
  std::string status;  // the worst of the group
  std::vector<Invoice> invoices;
};

// Dated months newest first, then the undated groups; equal ones keep their first-seen order.
std::vector<InvoiceMonth> groupInvoicesByMonth(const std::vector<Invoice>& invoices);
// The worse of two statuses: uncollectible, open, draft, paid, void in that order, any unknown status worst
// of all; on a tie the first.
std::string worseInvoiceStatus(const std::string& a, const std::string& b);

}  // namespace quarro::app
