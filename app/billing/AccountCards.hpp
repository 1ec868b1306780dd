// The cards of an organization's billing overview: usage of the period, the spend cap, the card on file and
// credit that comes off the next invoice.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "quarro/platform/ui/View.hpp"

#include "billing/BillingUsage.hpp"
#include "billing/PaymentMethod.hpp"
#include "models/SpendCap.hpp"

namespace quarro::app {

struct UsageCard {
  std::optional<BillingUsage> usage;
  bool showsNote = false;
  static platform::ui::View row(const std::string& label, const std::optional<std::string>& sublabel,
                                const std::string& amount, bool emphasized);
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

struct SpendCapCard {
  std::optional<SpendCap> cap;  // nothing at all without one
  std::function<void()> onChange;
  static std::string footnote(const SpendCap& cap);
  // Of the cap, at most 1; 0 without a cap.
  static double fraction(const SpendCap& cap);
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

struct PaymentMethodCard {
  std::optional<PaymentMethod> method;
  std::function<void()> onManage;
  static platform::ui::View brandBadge(const std::string& brand);
  // "Visa ending in 4242".
  static std::string title(const PaymentMethod& method);
  // "Expires 03 / 2026 · detail" for a card, the detail alone otherwise.
  static std::optional<std::string> subLine(const PaymentMethod& method);
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

struct CreditBalanceCard {
  std::int64_t balanceCents = 0;  // nothing at all below 1 cent
  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
