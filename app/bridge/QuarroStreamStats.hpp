// One statistics snapshot of a stream session as the user interface reads it: the core's own record.
#pragma once

#include "quarro/client/session/SessionStats.hpp"

namespace quarro::bridge {

using QuarroStreamStats = client::SessionStats;

}  // namespace quarro::bridge
