// The log sink every core component takes; lines end up in the listener's onLog.
#pragma once

#include <functional>
#include <string>

namespace quarro::client {

using LogSink = std::function<void(const std::string&)>;

}  // namespace quarro::client
