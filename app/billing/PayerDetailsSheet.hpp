// The sheet that edits a payer's billing details (name, e-mail for invoices, address, country, tax ID). It
// only collects and trims the input; the presenter saves it and reports failures back.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "quarro/platform/ui/View.hpp"

#include "billing/WorkspaceBilling.hpp"

namespace quarro::app {

struct PayerDetailsSheet {
  Payer payer;
  bool saving = false;
  std::optional<std::string> error;
  std::optional<std::string> taxError;
  std::function<void()> onCancel;
  std::function<void(const PayerDetails&)> onSave;

  // White space and line breaks off both ends of every field but the country code.
  static PayerDetails tidy(const PayerDetails& details);
  // The country's English name, the code itself when it has none; none for an empty code.
  static std::optional<std::string> countryName(const std::string& code);

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
