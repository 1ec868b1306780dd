// The two spend-cap refusal kinds the orchestrator answers with a 402.
#pragma once

#include <optional>
#include <string_view>

namespace quarro::app {

enum class SpendCapRefusal { spendCap, credit };  // "spend_cap_reached", "credit_exhausted"

std::string_view rawValue(SpendCapRefusal kind) noexcept;
// Exact, case-sensitive; any other code is no spend-cap refusal.
std::optional<SpendCapRefusal> spendCapRefusal(std::string_view code) noexcept;

}  // namespace quarro::app
