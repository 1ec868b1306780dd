// One workspace's billing as the orchestrator answers it: spending, budget, period, lines, payer, invoices
// and the user's role. Decoding is tolerant of absent and null keys; a value of the wrong type fails the
// whole reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "billing/PayerDetails.hpp"
#include "models/JsonValue.hpp"
#include "models/OrgRole.hpp"

namespace quarro::app {

struct WorkspaceBudget {
  std::int64_t capCents = 0;  // 0: no budget
  std::int64_t spentCents = 0;
  std::optional<std::int64_t> warnedAt;  // unix seconds
  std::optional<std::int64_t> reachedAt;

  static json::Decoded<WorkspaceBudget> fromJson(const json::Json& j);
  json::Json toJson() const;
  bool operator==(const WorkspaceBudget&) const = default;
};

struct WorkspaceBillingLine {
  std::string key;  // a fresh UUID when the reply has none
  std::string kind;
  std::string label;
  std::optional<std::string> sublabel;
  std::int64_t cents = 0;
  std::int64_t units = 0;

  static json::Decoded<WorkspaceBillingLine> fromJson(const json::Json& j);
  json::Json toJson() const;
};

struct PayerCard {
  std::string brand = "Card";
  std::optional<std::string> last4;
  std::optional<std::string> detail;

  static json::Decoded<PayerCard> fromJson(const json::Json& j);
  json::Json toJson() const;
};

struct PayerWorkspace {
  std::string id;
  std::string name;

  static json::Decoded<PayerWorkspace> fromJson(const json::Json& j);
  json::Json toJson() const;
};

struct Payer {
  std::string id;
  std::string label = "Card";
  bool isDefault = false;
  PayerDetails details;
  std::optional<PayerCard> card;
  std::int64_t creditCents = 0;
  std::vector<PayerWorkspace> workspaces;

  static json::Decoded<Payer> fromJson(const json::Json& j);
  json::Json toJson() const;
};

struct WorkspaceInvoice {
  std::string id;  // a fresh UUID when the reply has none
  std::optional<std::string> number;
  std::optional<std::int64_t> periodStart;  // unix seconds, 1 or more
  std::int64_t totalCents = 0;
  std::int64_t partCents = 0;  // this workspace's section
  std::optional<std::string> currency;
  std::string status = "draft";
  std::optional<std::int64_t> paidAt;
  std::optional<std::string> hostedInvoiceUrl;
  std::optional<std::string> pdfUrl;

  static json::Decoded<WorkspaceInvoice> fromJson(const json::Json& j);
  json::Json toJson() const;
};

struct WorkspaceBilling {
  std::string workspaceId;
  std::string workspace;  // the workspace's name
  std::int64_t spentCents = 0;
  WorkspaceBudget budget;  // cap 0 and this record's spending when the reply has none
  std::optional<std::int64_t> periodStart;
  std::optional<std::int64_t> periodEnd;
  std::vector<WorkspaceBillingLine> lines;
  std::optional<Payer> payer;
  std::vector<WorkspaceInvoice> invoices;
  OrgRole role = OrgRole::owner;  // exactly "owner", or no role, is an owner

  static json::Decoded<WorkspaceBilling> fromJson(const json::Json& j);
  json::Json toJson() const;
};

}  // namespace quarro::app
