// The two spend-cap refusal kinds the orchestrator answers with a 402.
#include "models/SpendCapRefusal.hpp"

namespace quarro::app {

std::string_view rawValue(SpendCapRefusal kind) noexcept {
  return kind == SpendCapRefusal::spendCap ? "spend_cap_reached" : "credit_exhausted";
}

std::optional<SpendCapRefusal> spendCapRefusal(std::string_view code) noexcept {
  if (code == "spend_cap_reached") return SpendCapRefusal::spendCap;
  if (code == "credit_exhausted") return SpendCapRefusal::credit;
  return std::nullopt;
}

}  // namespace quarro::app
