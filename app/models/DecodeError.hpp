// The failure of reading an orchestrator answer into a record: which key and what was wrong.
#pragma once

#include <string>

namespace quarro::app {

struct DecodeError {
  std::string message;
};

// A request body that could not be written as JSON (text that is not UTF-8, say).
struct EncodeError {
  std::string message;
};

}  // namespace quarro::app
