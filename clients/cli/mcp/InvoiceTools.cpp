// Invoice and budget tools: a workspace's bill, and setting its budget or the account's spend cap.
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "api/OrchestratorApi.hpp"
#include "commands/InvoiceCommands.hpp"
#include "commands/SpendCommands.hpp"
#include "mcp/McpTools.hpp"
#include "mcp/WriteTools.hpp"
#include "support/Settings.hpp"

namespace quarro::cli {

namespace {

// The year and month of a Unix time in UTC, as 2026-09.
std::string monthOf(std::int64_t unixSeconds) {
  // Rounding down to a whole day comes first because a calendar date is built from days, not
  // seconds. 1788220799 falls on the last day of August and gives 2026-08; one second more gives
  // 2026-09.
  auto days =
      std::chrono::floor<std::chrono::days>(std::chrono::sys_seconds(std::chrono::seconds(unixSeconds)));
  std::chrono::year_month_day ymd{days};
  return fmt::format("{:04d}-{:02d}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()));
}

// Builds the record that both renderers read back and that goes out as the structured answer. A
// nullopt bill means invoices are not split by workspace: split is false, the amounts are 0 and
// both arrays are empty, so those keys can be read without a test. The keys detail, payer, card,
// number, month and pdf_url are left out when there is nothing to say.
OJson invoicesData(const std::string& label, const std::optional<WorkspaceBilling>& bill) {
  OJson out;
  out["workspace"] = label;
  out["split"] = bill.has_value();
  out["spent_cents"] = bill ? bill->spentCents : 0;
  out["budget_cents"] = bill ? bill->budget.capCents : 0;
  OJson lines = OJson::array();
  OJson invoices = OJson::array();
  if (bill) {
    for (const auto& l : bill->lines) {
      OJson o;
      o["label"] = l.label;
      if (!l.sublabel.empty()) o["detail"] = l.sublabel;
      o["cents"] = l.cents;
      lines.push_back(o);
    }
  }
  out["lines"] = lines;
  if (bill && bill->payer) {
    if (!bill->payer->label.empty()) out["payer"] = bill->payer->label;
    // A card is described only when its last four digits are known; brand and dots alone would not
    // tell one card from another.
    if (bill->payer->card && !bill->payer->card->last4.empty()) {
      out["card"] = cardBrand(bill->payer->card->brand) + " •••• " + bill->payer->card->last4;
    }
  }
  if (bill) {
    for (const auto& inv : bill->invoices) {
      OJson o;
      o["id"] = inv.id;
      if (!inv.number.empty()) o["number"] = inv.number;
      // A period start of 0 leaves the month out, where monthOf would have printed 1970-01.
      if (inv.periodStart > 0) o["month"] = monthOf(inv.periodStart);
      o["part_cents"] = inv.partCents;
      o["total_cents"] = inv.totalCents;
      o["status"] = inv.status;
      // The hosted invoice page stands in when there is no PDF link, so pdf_url may lead to a
      // page.
      std::string pdf = inv.pdfUrl.empty() ? inv.hostedInvoiceUrl : inv.pdfUrl;
      if (!pdf.empty()) o["pdf_url"] = pdf;
      invoices.push_back(o);
    }
  }
  out["invoices"] = invoices;
  return out;
}

// Reads an optional text key, with "" for an absent one. The contains test has to come first,
// since a const object cannot create the missing key.
std::string str(const OJson& o, const char* key) {
  return o.contains(key) ? o[key].get<std::string>() : std::string();
}

// The opening shared by the owner and member texts. It reads workspace, spent_cents and lines
// directly, so it needs a record made by invoicesData.
std::string periodLines(const OJson& r) {
  std::string out = fmt::format("{} this period: {} so far.\n", r["workspace"].get<std::string>(),
                                mcpDollars(r["spent_cents"].get<std::int64_t>()));
  for (const auto& l : r["lines"]) {
    out += "  " + l["label"].get<std::string>() + " — " + mcpDollars(l["cents"].get<std::int64_t>());
    if (auto d = str(l, "detail"); !d.empty()) out += " (" + d + ")";
    out += "\n";
  }
  return out;
}

std::string renderInvoices(const OJson& r) {
  // The zeros of an unsplit record mean unknown, not nothing spent, so this case must return
  // before any amount is printed.
  if (!r["split"].get<bool>()) {
    return "Invoices are not split by workspace yet: each monthly invoice covers the whole account, and they "
           "are on "
           "the billing page at " +
           billingPageUrl() +
           ". quarro_spend says what this month has come to, and quarro_set_budget sets the account's "
           "budget.";
  }
  std::string out = periodLines(r);
  // 0 stands for no budget here, the same value that budgetSet announces as off.
  auto budget = r["budget_cents"].get<std::int64_t>();
  out += budget > 0
             ? fmt::format(
                   "Its budget is {} a month. It emails at 80% and when it is met, and it stops nothing.\n",
                   mcpDollars(budget))
             : "It has no budget set.\n";
  std::string payer = str(r, "payer"), card = str(r, "card");
  if (!payer.empty()) {
    // The payer's label can be the same text as the card, and then the brackets would only repeat
    // it.
    out += card.empty() || card == payer ? "Billed to " + payer + ".\n"
                                         : "Billed to " + payer + " (" + card + ").\n";
  }
  if (r["invoices"].empty()) {
    out += "No invoice has charged for it yet.\n";
  } else {
    out += "Its part of each monthly invoice:\n";
    for (const auto& inv : r["invoices"]) {
      out += "  ";
      if (auto m = str(inv, "month"); !m.empty()) out += m + ", ";
      if (auto n = str(inv, "number"); !n.empty()) out += "invoice " + n + ", ";
      out +=
          fmt::format("{} of {}, {}", mcpDollars(inv["part_cents"].get<std::int64_t>()),
                      mcpDollars(inv["total_cents"].get<std::int64_t>()), inv["status"].get<std::string>());
      if (auto pdf = str(inv, "pdf_url"); !pdf.empty()) out += " — " + pdf;
      out += "\n";
    }
  }
  return out;
}

// Has no branch for split being false: mcpInvoices picks this text only when a bill came back, and
// then split is true.
std::string renderMemberInvoices(const OJson& r) {
  std::string out = periodLines(r);
  auto budget = r["budget_cents"].get<std::int64_t>();
  out += budget > 0 ? fmt::format(
                          "Its budget is {} a month. It emails the owners at 80% and when it is met, and it "
                          "stops nothing.\n",
                          mcpDollars(budget))
                    : "It has no budget set.\n";
  std::string payer = str(r, "payer");
  out += payer.empty() ? "Only an owner sees the card, the invoices and the credit.\n"
                       : "Paid by " + payer + ". Only an owner sees the card, the invoices and the credit.\n";
  return out;
}

// Words the confirmation for both routes of mcpSetBudget. An empty label means the account's own
// budget, and 0 cents means it was switched off.
std::string budgetSet(const std::string& label, std::int64_t cents) {
  const char* tail =
      "It emails at 80% of that and again when it is met, and it stops nothing: work in progress keeps "
      "running and "
      "nothing is refused.\n";
  if (label.empty()) {
    if (cents == 0) return "The budget is off. Nothing was stopping anything before, and nothing is now.\n";
    return "The budget is " + mcpDollars(cents) + " a month. " + tail;
  }
  if (cents == 0)
    return "The budget for " + label + " is off. Nothing was stopping anything before, and nothing is now.\n";
  return "The budget for " + label + " is " + mcpDollars(cents) + " a month. " + tail;
}

// What a budget applies to: a workspace, or the whole account (nullopt).
Result<std::optional<Workstation>> budgetWorkspace(const Context& ctx, const std::string& text) {
  if (!text.empty()) {
    auto ws = mcpWorkspace(ctx, text);
    if (!ws) return std::unexpected(ws.error());
    return std::optional<Workstation>(*ws);
  }
  // With no workspace named, the choice follows what exists: none gives the account, exactly one
  // gives that workspace. With several, the account is the target while invoices are not split;
  // once they are, mcpWorkspace settles it from an empty text.
  auto all = listWorkstations(ctx);
  if (!all) return std::unexpected(all.error());
  if (all->empty()) return std::optional<Workstation>();
  if (all->size() == 1) return std::optional<Workstation>(all->front());
  auto split = invoicesSplit(ctx);
  if (!split) return std::unexpected(split.error());
  if (!*split) return std::optional<Workstation>();
  auto ws = mcpWorkspace(ctx, "");
  if (!ws) return std::unexpected(ws.error());
  return std::optional<Workstation>(*ws);
}

}  // namespace

Result<McpAnswer> mcpInvoices(const Context& ctx, const McpArgs& args) {
  auto ws = mcpWorkspace(ctx, args.workspace);
  if (!ws) return std::unexpected(ws.error());
  std::optional<WorkspaceBilling> bill;
  if (auto b = fetchWorkspaceBilling(ctx, *ws)) {
    // Invoices that are not split are an answer, not a failure: bill stays empty and the record
    // says so. Other errors end the call.
    bill = *b;
  } else if (!isInvoicesNotSplit(b.error())) {
    return std::unexpected(b.error());
  }
  OJson record = invoicesData(mcpLabel(*ws), bill);
  std::string prose = bill && bill->role == "member" ? renderMemberInvoices(record) : renderInvoices(record);
  return McpAnswer{prose, record};
}

Result<McpCommandResult> mcpSetBudget(const Context& ctx, const McpArgs& args) {
  // Turns dollars into cents, adding a half so that the cast below rounds by dropping the
  // fraction: 19.99 becomes about 1999.5 and then 1999. The multiply and add are rounded once,
  // together.
  double raw = std::fma(args.monthlyUsd, 100.0, 0.5);
  // Beyond the range of whole cents the conversion has no meaning; refuse rather than send garbage.
  if (!std::isfinite(raw) || std::fabs(raw) >= 9.0e18) {
    return fail("monthly_usd is too large to be a budget: say it in dollars a month");
  }
  // The bound of 9.0e18 lies under the largest 64-bit value, about 9.22e18, so this cast stays in
  // range.
  auto cents = static_cast<std::int64_t>(raw);
  auto target = budgetWorkspace(ctx, args.workspace);
  if (!target) return std::unexpected(target.error());
  std::string orgId;
  // Tests the optional inside the result, the result itself having passed above: empty means the
  // whole account.
  if (*target) {
    const Workstation& ws = **target;
    auto set = setWorkspaceBudget(ctx, cents, ws);
    if (set) {
      McpCommandResult r;
      r.workspace = mcpLabel(ws);
      r.message = budgetSet(r.workspace, cents);
      return r;
    }
    // When the workspace cannot have its own budget because invoices are not split, the amount
    // goes on to the account's spend cap below, under the workspace's organization if it has one.
    // Other errors stop here, so a failed workspace budget does not turn into a cap on the
    // account.
    if (!isInvoicesNotSplit(set.error())) return std::unexpected(set.error());
    if (ws.org) orgId = ws.org->id;
  }
  if (auto cap = setSpendCap(ctx, cents, orgId); !cap) return std::unexpected(cap.error());
  McpCommandResult r;
  // The empty label makes the text speak of the account even if a workspace was named, because
  // that is where the amount was set.
  r.message = budgetSet("", cents);
  return r;
}

}  // namespace quarro::cli
