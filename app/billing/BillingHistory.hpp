// The billing history: prepaid top-ups and invoices as rows, newest first.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "billing/HistoryRow.hpp"
#include "billing/Invoice.hpp"
#include "billing/WorkspaceBilling.hpp"

namespace quarro::app {

struct BillingHistory {
  // What the history reads of one prepaid top-up.
  struct TopUp {
    std::string id;
    std::int64_t creditCents = 0;
    std::int64_t totalCents = 0;
    std::string source;  // "auto" for an automatic recharge
    std::optional<HistoryRow::Date> created;
  };

  static std::vector<HistoryRow> accountInvoices(const std::vector<Invoice>& invoices);
  static std::vector<HistoryRow> workspaceInvoices(const std::vector<WorkspaceInvoice>& invoices,
                                                   const std::string& workspace);
  static std::vector<HistoryRow> topUps(const std::vector<TopUp>& topUps, const std::string& card);
  // Stable: equal times keep their order, rows without a time go last.
  static std::vector<HistoryRow> newestFirst(std::vector<HistoryRow> rows);
  // "7 Mar 2025" in UTC, "—" for none.
  static std::string day(std::optional<HistoryRow::Date> date);
};

}  // namespace quarro::app
