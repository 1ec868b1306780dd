// Why permission or a device token could not be had.
#pragma once

#include <string>

namespace quarro::platform::notify {

enum class NotifyErrorCode {
  unavailable,  // this system has no push service
  failed,       // the service refused or broke
};

struct NotifyError {
  NotifyErrorCode code;
  std::string message;

  bool operator==(const NotifyError&) const = default;
};

}  // namespace quarro::platform::notify
