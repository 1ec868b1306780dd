// The bar of command menus above a window's content, so commands without a shortcut are reachable too.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "quarro/platform/ui/Application.hpp"

namespace quarro::platform::ui {

// One menu per command menu; choosing an item calls `run(menu, index)`.
View commandBar(const std::vector<CommandMenu>& menus, std::function<void(std::size_t, std::size_t)> run);

}  // namespace quarro::platform::ui
