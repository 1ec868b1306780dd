// An application's logo in its card's header: the fetched logo, or the first character of its name while
// there is none.
#pragma once

#include <optional>
#include <string>

#include <quarro/platform/ui/View.hpp>

#include "apps/AppLogoCache.hpp"

namespace quarro::app {

struct AppLogoTile {
  std::string name;
  std::optional<std::string> url;
  AppLogoCache* cache = nullptr;  // the shared cache when none

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
