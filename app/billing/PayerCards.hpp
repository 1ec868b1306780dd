// The cards of a workspace's billing: its budget, who it is billed to (for owners) and who pays (for
// members).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "quarro/platform/ui/View.hpp"

#include "billing/BillingCells.hpp"
#include "billing/WorkspaceBilling.hpp"
#include "billing/WorkspaceBillingText.hpp"

namespace quarro::app {

struct WorkspaceBudgetCard {
  std::string workspace;
  WorkspaceBudget budget;
  std::function<void()> onChange;  // only for those who may change the budget
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

struct BilledToCard {
  Payer payer;
  std::string workspaceId;
  std::function<void()> onChangeCard;
  std::function<void()> onEdit;
  bool prepaid = false;
  // The billed-to cells drawn as the billing page's figure cells.
  static std::vector<BillingCell> cellViews(const std::vector<WorkspaceBillingText::Cell>& cells);
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

struct PaidByCard {
  std::string payer;
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
