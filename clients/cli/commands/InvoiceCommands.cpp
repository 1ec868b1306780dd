// `quarro invoices`: a workspace's share of each invoice, who pays for it and its budget.
#include "commands/InvoiceCommands.hpp"

#include <cstdio>
#include <ctime>

#include <fmt/format.h>
#include "quarro/platform/net/Http.hpp"

#include "api/OrchestratorApi.hpp"
#include "commands/AppCommands.hpp"
#include "commands/Commands.hpp"
#include "commands/SpendCommands.hpp"
#include "support/Output.hpp"
#include "support/Settings.hpp"

namespace quarro::cli {

namespace {

// Fetches a workspace's billing, shapes it into records and prints its share of each invoice.
// invoicesCommand resolves the workspace, makes one billing request and then chooses between a
// notice and a table according to the role and the invoices found. A service that does not split
// invoices answers 501; that becomes a particular error, made from this text and later recognized
// by it, so the command can explain the situation instead of failing. The table goes to stdout and
// the remaining sentences to stderr.
constexpr const char* notSplitText = "invoices are not split by workspace yet";

// Only a 501 from the service is translated; transport failures and other statuses keep their own
// error.
Error mapNotSplit(const Error& err) {
  const ApiError* api = err.apiError();
  if (api != nullptr && api->status == 501) return invoicesNotSplit();
  return err;
}

std::string invoicesUsage() {
  return "usage: quarro invoices [--workspace ws]";
}

}  // namespace

// Builds a record even from a partial reply. Each nested part is checked for presence and type
// before it is read, because indexing a const JSON object with a missing key is undefined. Parts
// that fail the check keep their defaults: no budget, no payer, empty lists.
WorkspaceBilling workspaceBillingFromJson(const nlohmann::json& j) {
  WorkspaceBilling b;
  b.role = jsonString(j, "role");
  b.workspaceId = jsonString(j, "workspace_id");
  b.workspace = jsonString(j, "workspace");
  b.spentCents = jsonInt(j, "spent_cents");
  if (j.is_object() && j.contains("budget") && j["budget"].is_object()) {
    b.budget = {jsonInt(j["budget"], "cap_cents"), jsonInt(j["budget"], "spent_cents")};
  }
  if (j.is_object() && j.contains("lines") && j["lines"].is_array()) {
    for (const auto& l : j["lines"]) {
      b.lines.push_back({jsonString(l, "key"), jsonString(l, "kind"), jsonString(l, "label"),
                         jsonString(l, "sublabel"), jsonInt(l, "cents")});
    }
  }
  if (j.is_object() && j.contains("payer") && j["payer"].is_object()) {
    const auto& p = j["payer"];
    // The card is set only when the reply holds a card object, so a payer without one stays
    // distinct from one with blank card fields.
    BillingPayer payer{jsonString(p, "id"), jsonString(p, "label"), std::nullopt};
    if (p.contains("card") && p["card"].is_object()) {
      payer.card = BillingCard{jsonString(p["card"], "brand"), jsonString(p["card"], "last4")};
    }
    b.payer = payer;
  }
  if (j.is_object() && j.contains("invoices") && j["invoices"].is_array()) {
    for (const auto& i : j["invoices"]) {
      b.invoices.push_back({jsonString(i, "id"), jsonString(i, "number"), jsonInt(i, "period_start"),
                            jsonInt(i, "total_cents"), jsonInt(i, "part_cents"), jsonString(i, "currency"),
                            jsonString(i, "status"), jsonString(i, "hosted_invoice_url"),
                            jsonString(i, "pdf_url")});
    }
  }
  return b;
}

Error invoicesNotSplit() {
  return Error(notSplitText);
}

// Recognizes the error by kind, missing cause and exact text together, so an error that wraps this
// one, or is changed in wording, no longer matches. Keep the test in step with invoicesNotSplit.
bool isInvoicesNotSplit(const Error& err) {
  return err.kind() == ErrorKind::plain && err.cause() == nullptr && err.text() == notSplitText;
}

Result<WorkspaceBilling> fetchWorkspaceBilling(const Context& ctx, const Workstation& ws) {
  nlohmann::json out;
  // The request goes to the workspace's own region, and the id is encoded so that it stays one
  // path segment.
  if (auto r = callBody(ctx, "GET", apiBaseFor(ws.region),
                        "/v1/workspaces/" + platform::net::percentEncodePathSegment(ws.id) + "/billing",
                        nullptr, &out);
      !r) {
    return fail(mapNotSplit(r.error()));
  }
  return workspaceBillingFromJson(out);
}

// Sends the cap in cents and ignores the reply's body; success means only that the call was
// accepted.
Status setWorkspaceBudget(const Context& ctx, std::int64_t capCents, const Workstation& ws) {
  nlohmann::json body = {{"cap_cents", capCents}};
  if (auto r = callBody(ctx, "PUT", apiBaseFor(ws.region),
                        "/v1/workspaces/" + platform::net::percentEncodePathSegment(ws.id) + "/budget", &body,
                        nullptr);
      !r) {
    return fail(mapNotSplit(r.error()));
  }
  return {};
}

// Asks a question without needing a workspace: 501 is the answer "no", success is "yes", and any
// other failure is returned as an error, so it is not mistaken for "no".
Result<bool> invoicesSplit(const Context& ctx) {
  if (auto r = callBody(ctx, "GET", apiBase(), "/v1/payers", nullptr, nullptr); !r) {
    const ApiError* api = r.error().apiError();
    if (api != nullptr && api->status == 501) return false;
    return fail(r.error());
  }
  return true;
}

// Reads the seconds as UTC, so a period starting at midnight on the first is not shown as the
// month before in zones west of it. For example 1735689600 has month index 0 and year offset 125,
// giving "Jan 2025". Zero or less means no known period and gives a dash.
std::string invoiceMonth(std::int64_t periodStart) {
  if (periodStart <= 0) return "—";
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t t = static_cast<std::time_t>(periodStart);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("{} {:04d}", months[tm.tm_mon], tm.tm_year + 1900);
}

// Compares in lower case, changing ASCII letters only so the locale has no effect. A brand not
// listed keeps its spelling apart from a raised first letter: "someCard" becomes "SomeCard".
std::string cardBrand(const std::string& brand) {
  std::string lower;
  for (char c : brand) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower.empty()) return "Card";
  if (lower == "amex") return "American Express";
  if (lower == "visa") return "Visa";
  if (lower == "mastercard") return "Mastercard";
  std::string out = brand;
  if (out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

// An empty result means there is nothing to say, and the caller then leaves the line out. The card
// is shown only when its last four digits are known.
std::string billedTo(const std::optional<BillingPayer>& payer) {
  if (!payer || payer->label.empty()) return "";
  std::string card;
  if (payer->card && !payer->card->last4.empty()) {
    card = cardBrand(payer->card->brand) + " •••• " + payer->card->last4;
  }
  // When the label already is the card's description, repeating it in brackets would add nothing.
  if (!card.empty() && card != payer->label) return fmt::format("Billed to {} ({})", payer->label, card);
  return "Billed to " + payer->label;
}

// A cap of zero or less means no budget. Spending exactly the cap takes the last sentence: 5,000
// of 5,000 cents is no longer under it.
std::string workspaceBudgetLine(const std::string& label, const WorkspaceBudget& budget) {
  if (budget.capCents <= 0) return fmt::format("No budget set for {}. Nothing stops anything.", label);
  if (budget.spentCents < budget.capCents) {
    return fmt::format("Budget for {}: {} of {}. Nothing stops when you reach it.", label,
                       dollars(budget.spentCents), dollars(budget.capCents));
  }
  return fmt::format(
      "Budget for {}: {} of {}. Past it, and nothing stops — the budget tells you where you are.", label,
      dollars(budget.spentCents), dollars(budget.capCents));
}

// The first non-empty of name, slug and id, so a workspace without a name can still be identified.
std::string billingLabel(const Workstation& ws) {
  if (!ws.name.empty()) return ws.name;
  if (!ws.slug.empty()) return ws.slug;
  return ws.id;
}

Status invoicesCommand(const Context& ctx, const Words& words) {
  auto flags = appsFlags(words);
  // The workspace may be given as the option or as one bare word, but not both, since there would
  // be no telling which is meant.
  if (!flags || flags->positional.size() > 1 || (!flags->positional.empty() && !flags->workspace.empty())) {
    return fail(invoicesUsage());
  }
  auto ws = appsWorkspace(ctx, flags->positional.empty() ? flags->workspace : flags->positional[0]);
  if (!ws) return std::unexpected(ws.error());
  auto billing = fetchWorkspaceBilling(ctx, *ws);
  if (!billing) {
    // Invoices that are not split end in success with a pointer to the account's billing page;
    // other errors fail the command.
    if (!isInvoicesNotSplit(billing.error())) return std::unexpected(billing.error());
    std::fprintf(
        stderr,
        "Invoices are not split by workspace yet: each one covers the whole account. They are at %s\n",
        billingPageUrl().c_str());
    return {};
  }
  std::string label = billingLabel(*ws);
  std::string spent = dollars(billing->spentCents);
  // Members get the payer and this period's spending, and return before any invoice or card is
  // printed, whatever the reply held.
  if (billing->role == "member") {
    std::string payer =
        billing->payer && !billing->payer->label.empty() ? billing->payer->label : "the organization";
    std::fprintf(stderr, "Paid by %s. Only an owner sees the card, the invoices and the credit.\n",
                 payer.c_str());
    std::fprintf(stderr, "%s this period so far: %s.\n", shown(label).c_str(), spent.c_str());
    return {};
  }
  if (billing->invoices.empty()) {
    std::fprintf(stderr, "No invoice has charged for %s yet. This period so far: %s.\n", shown(label).c_str(),
                 spent.c_str());
    return {};
  }
  TabWriter table;
  table.write("MONTH\tNUMBER\tPART\tTOTAL\tSTATUS\tPDF\n");
  for (const auto& inv : billing->invoices) {
    // Prefers the PDF, then the hosted page, then a dash, so the column is never blank.
    std::string link = !inv.pdfUrl.empty()             ? inv.pdfUrl
                       : !inv.hostedInvoiceUrl.empty() ? inv.hostedInvoiceUrl
                                                       : "—";
    table.write(fmt::format("{}\t{}\t{}\t{}\t{}\t{}\n", invoiceMonth(inv.periodStart),
                            inv.number.empty() ? "—" : inv.number, dollars(inv.partCents),
                            dollars(inv.totalCents), inv.status, link));
  }
  // The explanations below are printed only once the table has been written.
  if (!table.flush(stdout)) return fail("writing the table failed");
  std::fprintf(stderr, "\nPART is what %s came to; TOTAL is the whole invoice.\n", shown(label).c_str());
  if (auto who = billedTo(billing->payer); !who.empty()) std::fprintf(stderr, "%s.\n", who.c_str());
  std::fprintf(stderr, "This period so far: %s.\n", spent.c_str());
  return {};
}

}  // namespace quarro::cli
