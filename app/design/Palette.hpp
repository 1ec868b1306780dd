// The one palette every screen draws with: 24 colours that follow the light or dark appearance where they are
// drawn, and one fixed grey. It travels down the view tree in the environment, set once at the root.
#pragma once

#include "quarro/platform/ui/Color.hpp"
#include "quarro/platform/ui/Theme.hpp"
#include "quarro/platform/ui/ViewModifier.hpp"

namespace quarro::app {

namespace ui = platform::ui;

struct Palette {
  ui::Color base100;         // window background, input fields, inner boxes
  ui::Color base200;         // cards, dialogs, raised rows
  ui::Color base300;         // borders, dividers, strokes
  ui::Color neutral;         // sidebar background, the logo mark
  ui::Color logoTile;        // background of an application's logo tile
  ui::Color logoTileText;    // letter on an application's logo tile (fixed)
  ui::Color content;         // primary text
  ui::Color muted;           // secondary text
  ui::Color subtle;          // tertiary text, hints, placeholders
  ui::Color primary;         // accent: primary buttons, selection, active steps
  ui::Color primaryContent;  // text and icons on an accent fill
  ui::Color success;
  ui::Color warning;
  ui::Color info;
  ui::Color error;
  ui::Color shortage;  // shortage, exhausted credit and unpaid notes
  ui::Color runningBg;
  ui::Color pausedBg;
  ui::Color provisioningBg;
  ui::Color deletingBg;
  ui::Color shortageBg;
  ui::Color boostText;
  ui::Color boostSurface;
  ui::Color infoSurface;
  ui::Color infoText;

  // The application's palette, made once on first use (from any thread) and shared afterwards.
  static const Palette& standard();

  // The palette is its own environment key; views below a root without one get the standard palette.
  using Value = Palette;
  static Palette defaultValue() { return standard(); }
};

// A colour that resolves per appearance: the dark value first, the light value second, each 0xRRGGBB.
ui::Color twoValue(std::uint32_t dark, std::uint32_t light);

// The palette as the view layer's own theme, so plain texts, fields, alerts, sheets and menus take the same
// colours and the system font.
ui::Theme controlTheme(const Palette& palette);

// Sets the palette (and the matching view-layer theme) on everything below: applied once at a window's root.
ui::ViewModifier paletteTheme(const Palette& palette = Palette::standard());

// The palette where `environment` stands.
inline const Palette& palette(const ui::Environment& environment) {
  return environment.get<Palette>();
}

}  // namespace quarro::app
