// One posted notification: its name and an optional payload of any copyable type.
#pragma once

#include <any>
#include <string>

namespace quarro::platform::foundation {

struct Notification {
  std::string name;
  std::any payload;  // empty when posted without one; read with std::any_cast
};

}  // namespace quarro::platform::foundation
