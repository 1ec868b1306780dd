// A workspace's own bill: its invoices, payer and budget, and the sentences spend and MCP reuse about them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/Records.hpp"
#include "support/Context.hpp"

namespace quarro::cli {

struct WorkspaceBudget {
  std::int64_t capCents = 0;
  std::int64_t spentCents = 0;
};

struct BillingLine {
  std::string key, kind, label, sublabel;
  std::int64_t cents = 0;
};

struct BillingCard {
  std::string brand;
  std::string last4;
};

struct BillingPayer {
  std::string id;
  std::string label;
  std::optional<BillingCard> card;
};

struct WorkspaceInvoice {
  std::string id;
  std::string number;
  std::int64_t periodStart = 0;
  std::int64_t totalCents = 0;
  std::int64_t partCents = 0;
  std::string currency;
  std::string status;
  std::string hostedInvoiceUrl;
  std::string pdfUrl;
};

struct WorkspaceBilling {
  std::string role;
  std::string workspaceId;
  std::string workspace;
  std::int64_t spentCents = 0;
  WorkspaceBudget budget;
  std::vector<BillingLine> lines;
  std::optional<BillingPayer> payer;
  std::vector<WorkspaceInvoice> invoices;
};

WorkspaceBilling workspaceBillingFromJson(const nlohmann::json& j);

// The one answer of the billing and budget calls while invoices cover the whole account.
Error invoicesNotSplit();
bool isInvoicesNotSplit(const Error& err);

Result<WorkspaceBilling> fetchWorkspaceBilling(const Context& ctx, const Workstation& ws);
Status setWorkspaceBudget(const Context& ctx, std::int64_t capCents, const Workstation& ws);
Result<bool> invoicesSplit(const Context& ctx);

std::string invoiceMonth(std::int64_t periodStart);
std::string cardBrand(const std::string& brand);
std::string billedTo(const std::optional<BillingPayer>& payer);
std::string workspaceBudgetLine(const std::string& label, const WorkspaceBudget& budget);
// Name, else slug, else id.
std::string billingLabel(const Workstation& ws);

}  // namespace quarro::cli
