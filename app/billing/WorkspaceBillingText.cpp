// Payer and invoice texts of a workspace's billing.
#include "billing/WorkspaceBillingText.hpp"

#include <chrono>

#include "quarro/platform/foundation/FixedFormat.hpp"
#include "quarro/platform/foundation/UnicodeText.hpp"

#include "models/Money.hpp"

namespace quarro::app {

namespace {

using platform::foundation::UnicodeText;

// Lower case comes first, so "VOID" matches. Empty and unknown statuses read as drafts, in line
// with the default of WorkspaceInvoice::status.
std::string statusWord(const std::string& status) {
  auto s = UnicodeText::lowercased(status);
  if (s == "paid") return "paid";
  if (s == "open") return "open";
  if (s == "uncollectible") return "unpaid";
  if (s == "void") return "void";
  return "draft";
}

// The day is taken in UTC, so it does not move with the reader's time zone: 1740787200 gives "1
// March".
std::string paidDay(std::int64_t unix) {
  return platform::foundation::FixedFormat::utcDate(
      std::chrono::system_clock::time_point{std::chrono::seconds{unix}}, "d MMMM");
}

// Spaces and tabs (not line breaks) off both ends.
std::string trimSpaces(const std::string& text) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t b = 0, e = text.size();
  while (b < e && blank(text[b])) ++b;
  while (e > b && blank(text[e - 1])) --e;
  // In a text of blanks alone b has reached e, and the result is empty.
  return text.substr(b, e - b);
}

}  // namespace

std::string WorkspaceBillingText::brandName(const std::string& brand) {
  if (UnicodeText::lowercased(brand) == "amex") return "American Express";
  if (brand.empty()) return "Card";
  return UnicodeText::upperFirst(brand);
}

std::vector<WorkspaceBillingText::Cell> WorkspaceBillingText::billedToCells(const Payer& payer,
                                                                            bool prepaid) {
  std::vector<Cell> cells;
  // The dots need digits to follow them. A card without last4 shows its detail below the brand
  // instead, prepaid or not.
  if (payer.card && payer.card->last4) {
    cells.push_back(
        {"Pays with", brandName(payer.card->brand) + " \u2022\u2022\u2022\u2022 " + *payer.card->last4,
         prepaid ? std::optional<std::string>("Charged for top-ups and auto-recharge") : std::nullopt});
  } else if (payer.card) {
    cells.push_back({"Pays with", brandName(payer.card->brand), payer.card->detail});
  } else {
    cells.push_back({"Pays with", "No card yet", std::nullopt});
  }
  // Trimming comes before the test, so an address made of spaces gets no cell.
  auto email = trimSpaces(payer.details.email);
  if (!email.empty())
    cells.push_back(
        {"Invoices go to", email,
         prepaid ? std::optional<std::string>("Top-up receipts and the monthly invoice") : std::nullopt});
  // Zero and negative credit are left out too, not shown as an amount.
  if (!prepaid && payer.creditCents > 0)
    cells.push_back({"Credit", Money::billing(payer.creditCents), std::nullopt});
  return cells;
}

std::string WorkspaceBillingText::list(const std::vector<std::string>& names) {
  if (names.empty()) return "";
  if (names.size() == 1) return names[0];
  std::string out;
  // Stops before the last name, which follows "and". For a, b, c the loop builds "a, b". The sum i
  // + 1 avoids subtracting from an unsigned size.
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  return out + " and " + names.back();
}

std::optional<std::string> WorkspaceBillingText::sharedPayer(const Payer& payer,
                                                             const std::string& workspaceId, bool phone) {
  std::vector<std::string> others;
  // Compares ids, so another workspace with the same name is still listed.
  for (const auto& w : payer.workspaces)
    if (w.id != workspaceId) others.push_back(w.name);
  if (others.empty()) return std::nullopt;
  std::string text = payer.label + " also pays for " + list(others) + ".";
  if (phone) return text + " Each is a section of the monthly invoice.";
  // This workspace counts as well: one other makes two, hence "Both"; two others make three, hence
  // "All".
  return text + " " + (others.size() == 1 ? "Both" : "All") + " are on " + payer.label +
         "'s monthly invoice, each in a section with its own subtotal.";
}

std::string WorkspaceBillingText::invoiceLine(const WorkspaceInvoice& invoice) {
  std::vector<std::string> parts;
  if (invoice.number) parts.push_back(*invoice.number);
  parts.push_back(Money::billing(invoice.totalCents) + " in all");
  // A payment time wins over the status: an invoice with paidAt set reads "paid" and the day even
  // if its status is "open".
  parts.push_back(invoice.paidAt ? "paid " + paidDay(*invoice.paidAt) : statusWord(invoice.status));
  std::string out;
  // The separator goes before each part but the first, so an invoice without a number does not
  // start with a dot.
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? " \u00b7 " : "") + parts[i];
  return out;
}

}  // namespace quarro::app
