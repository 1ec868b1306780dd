// The invoice cards: an organization's invoices one row per month (a month of several opens and closes), a
// workspace's invoices with its part of each, and the status pill.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "quarro/platform/ui/Color.hpp"
#include "quarro/platform/ui/View.hpp"

#include "billing/Invoice.hpp"
#include "billing/WorkspaceBilling.hpp"

namespace quarro::app {

struct Palette;

struct InvoiceStatusPill {
  std::string status;
  std::int64_t amount = 0;
  struct Style {
    std::string label;
    platform::ui::Color text;
    platform::ui::Color fill;
  };
  static Style style(const std::string& status, const Palette& palette);
  // "No charge" for a paid or void invoice of 0 cents, else the style's label.
  static std::string label(const std::string& status, std::int64_t amount);
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

struct InvoicesCard {
  std::vector<Invoice> invoices;
  std::function<void(const Invoice&)> onOpen;
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

struct WorkspaceInvoicesCard {
  std::string workspace;
  std::vector<WorkspaceInvoice> invoices;
  std::function<void(const WorkspaceInvoice&)> onOpen;
  platform::ui::View row(const WorkspaceInvoice& invoice) const;
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
