// The logo tile: a rounded square with the logo or the name's first character.
#include "apps/AppLogoTile.hpp"

#include "quarro/platform/foundation/UnicodeText.hpp"

#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/BuildContext.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

// The closure takes a copy of the tile, so the view it builds doesn't depend on this object
// staying alive.
View AppLogoTile::body() const {
  return Component(
      [tile = *this](BuildContext& ctx) {
        auto& p = palette(ctx.environment());
        auto image = ctx.state(std::optional<AppLogoCache::Image>{});
        auto shape = RoundedRectangle(RadiusScale::button);
        std::vector<View> layers{shape.fill(p.logoTile), shape.stroke(p.base300, StrokeStyle{1})};
        // The state starts empty, so the first character is drawn until the task below stores an
        // image.
        if (auto shown = image.get()) {
          layers.push_back(Image(*shown).resizable().scaledToFit().frame(20, 20));
        } else {
          layers.push_back(Text(platform::foundation::UnicodeText::graphemePrefix(tile.name, 1))
                               .font(TypeScale::bodyLarge(FontWeight::semibold))
                               .foregroundColor(p.logoTileText));
        }
        // The key's default is null, which here means the shared cache; a window or test that sets
        // its own pointer keeps ownership of that cache.
        AppLogoCache* cache = ctx.environment().get<AppLogoCacheKey>();
        if (!cache) cache = &AppLogoCache::shared();
        auto url = tile.url;
        return ZStack(layers).frame(40, 40).accessibilityHidden().task(
            "logo:" + url.value_or(""),
            [image, url, cache]() -> platform::dispatch::Async<void> {
              // Without an address the state is cleared, so a logo kept from an earlier address
              // gives way to the character.
              if (!url) {
                image.set(std::nullopt);
                co_return;
              }
              auto loaded = co_await cache->load(*url);
              // An empty result is stored too and brings the character back.
              image.set(std::move(loaded));
            },
            TaskPriority::userInitiated);
      },
      "AppLogoTile");
}

}  // namespace quarro::app
