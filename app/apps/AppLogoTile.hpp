// An application's logo in its card's header: the fetched logo, or the first character of its name while
// there is none. The tile loads through the cache its environment names (`AppLogoCacheKey`), the app's shared
// one unless a window or test hands in its own, whose fetches run on that window's executor.
#pragma once

#include <optional>
#include <string>

#include "quarro/platform/ui/View.hpp"

#include "apps/AppLogoCache.hpp"

namespace quarro::app {

struct AppLogoCacheKey {
  using Value = AppLogoCache*;
  static Value defaultValue() { return nullptr; }  // the shared cache
};

struct AppLogoTile {
  std::string name;
  std::optional<std::string> url;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
