// A payer-details change the orchestrator refused with a code; the billing screen reads both fields.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarro::app {

struct PayerDetailsRefusal {
  std::string code;
  std::string message;

  // A 400 whose body has a text "code" (and "error", when present, as text); anything else gives none.
  static std::optional<PayerDetailsRefusal> refusal(int status, std::string_view body);
};

}  // namespace quarro::app
