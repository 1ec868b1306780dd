// One entry of a stream's log: a fresh id per entry, so equal texts are still distinct entries.
#pragma once

#include <string>

#include "quarro/platform/foundation/Uuid.hpp"

namespace quarro::app {

struct StreamLogLine {
  platform::foundation::Uuid id;
  std::string text;
};

}  // namespace quarro::app
