// Sentences and labelled cells of a workspace's payer and invoices.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "billing/WorkspaceBilling.hpp"

namespace quarro::app {

struct WorkspaceBillingText {
  struct Cell {
    std::string label;
    std::string value;
    std::optional<std::string> sub;
    bool operator==(const Cell&) const = default;
  };

  // "American Express" for amex in any case, "Card" for none, else the first letter upper case.
  static std::string brandName(const std::string& brand);
  // "Pays with", then "Invoices go to" when there is an address, then "Credit" when not prepaid.
  static std::vector<Cell> billedToCells(const Payer& payer, bool prepaid);
  // "a", "a and b", "a, b and c".
  static std::string list(const std::vector<std::string>& names);
  // Who else the payer pays for; none when only this workspace.
  static std::optional<std::string> sharedPayer(const Payer& payer, const std::string& workspaceId,
                                                bool phone);
  // "INV-7 · $12.34 in all · paid 5 March".
  static std::string invoiceLine(const WorkspaceInvoice& invoice);
};

}  // namespace quarro::app
