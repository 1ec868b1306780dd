// A payer-details change the orchestrator refused with a code.
#include "billing/PayerDetailsRefusal.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {
namespace {

// Turns a refused payer-details reply into a code and message, reading the body only when the
// status is 400.
struct PayerRefusalBody {
  std::optional<std::string> error;
  std::optional<std::string> code;
  static auto fields() {
    return std::tuple{json::optional("error", &PayerRefusalBody::error),
                      json::optional("code", &PayerRefusalBody::code)};
  }
};

}  // namespace

std::optional<PayerDetailsRefusal> PayerDetailsRefusal::refusal(int status, std::string_view body) {
  if (status != 400) return std::nullopt;
  auto refused = json::decode<PayerRefusalBody>(body);
  // Without a code there is no refusal to report, while a missing error text merely leaves the
  // message empty.
  if (!refused || !refused->code) return std::nullopt;
  return PayerDetailsRefusal{*refused->code, refused->error.value_or("")};
}

}  // namespace quarro::app
