// The laid-out tree as tests and assistive tools see it: one NodeInfo per view with a role, in paint order.
#pragma once

#include <vector>

#include "WindowState.hpp"

namespace quarro::platform::ui {

std::vector<NodeInfo> collectNodes(const WindowState& window);
bool matches(const NodeInfo& node, const Query& query);

}  // namespace quarro::platform::ui
