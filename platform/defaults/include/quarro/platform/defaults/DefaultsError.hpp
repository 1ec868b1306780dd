// Why the defaults store could not save a change; the change is then not applied.
#pragma once

#include <string>
#include <system_error>

namespace quarro::platform::defaults {

struct DefaultsError {
  std::error_code code;
  std::string message;  // names the step and the file
};

}  // namespace quarro::platform::defaults
