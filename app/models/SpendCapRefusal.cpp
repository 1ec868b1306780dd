// The two spend-cap refusal kinds the orchestrator answers with a 402, and the refusal that carries one.
#include "models/SpendCapRefusal.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

std::string_view rawValue(SpendCapRefusal kind) noexcept {
  return kind == SpendCapRefusal::spendCap ? "spend_cap_reached" : "credit_exhausted";
}

std::optional<SpendCapRefusal> spendCapRefusal(std::string_view code) noexcept {
  if (code == "spend_cap_reached") return SpendCapRefusal::spendCap;
  if (code == "credit_exhausted") return SpendCapRefusal::credit;
  return std::nullopt;
}

// Tells a spend-cap refusal from other failed answers, checking the status before the body is
// parsed.
std::optional<SpendCapped> SpendCapped::refusal(int status, std::string_view body) {
  if (status != 402) return std::nullopt;
  json::Json j = json::parse(body);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  const json::Json* error = json::present(j, "error");
  const json::Json* code = json::present(j, "code");
  // The code must be present as text, while the error may be missing; an error of another type
  // rejects the answer even when the code is a known one.
  if ((error && !error->is_string()) || !code || !code->is_string()) return std::nullopt;
  auto kind = spendCapRefusal(code->get<std::string>());
  if (!kind) return std::nullopt;
  // Without an error text the message is empty, so the kind alone then says what happened.
  return SpendCapped{*kind, error ? error->get<std::string>() : std::string()};
}

}  // namespace quarro::app
