// The two spend-cap refusal kinds the orchestrator answers with a 402, and the refusal that carries one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarro::app {

enum class SpendCapRefusal { spendCap, credit };  // "spend_cap_reached", "credit_exhausted"

std::string_view rawValue(SpendCapRefusal kind) noexcept;
// Exact, case-sensitive; any other code is no spend-cap refusal.
std::optional<SpendCapRefusal> spendCapRefusal(std::string_view code) noexcept;

// A spend cap or exhausted credit that refused a request, with the server's message.
struct SpendCapped {
  SpendCapRefusal kind;
  std::string message;

  // A 402 whose body's "code" is a spend-cap kind ("error" and "code" text when present); anything else
  // gives none.
  static std::optional<SpendCapped> refusal(int status, std::string_view body);
};

}  // namespace quarro::app
