// Identifiers that tolerant records give themselves when the answer has none.
#pragma once

#include <string>

#include "quarro/platform/foundation/Uuid.hpp"

namespace quarro::app {

// A fresh random UUID in its upper-case text form.
inline std::string newRandomUuid() {
  return platform::foundation::Uuid::random().uuidString();
}

}  // namespace quarro::app
