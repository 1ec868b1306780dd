// A payer-details change the orchestrator refused with a code; the billing screen reads both fields.
#pragma once

#include <string>

namespace quarro::app {

struct PayerDetailsRefusal {
  std::string code;
  std::string message;
};

}  // namespace quarro::app
