// The app's type scale and radius scale: every text size and corner radius a page draws with, as named
// steps, smallest first. Pages outside this folder take their fonts and corners from here, never a number of
// their own (scripts/check-style-literals).
#pragma once

#include "quarro/platform/ui/Font.hpp"

namespace quarro::app {

// Each step is the system font at its size, in the weight and design asked for. The steps the view layer's
// theme names (caption, subheadline, callout, body, title) are its fonts; the others lie between and above.
struct TypeScale {
  using Weight = platform::ui::FontWeight;
  using Design = platform::ui::FontDesign;
  using Font = platform::ui::Font;

  static Font micro(Weight w = Weight::regular, Design d = Design::standard) { return step(8, w, d); }
  static Font tiny(Weight w = Weight::regular, Design d = Design::standard) { return step(9, w, d); }
  static Font caption(Weight w = Weight::regular, Design d = Design::standard) {
    return themed(Font::caption(), w, d);
  }
  static Font subheadline(Weight w = Weight::regular, Design d = Design::standard) {
    return themed(Font::subheadline(), w, d);
  }
  static Font callout(Weight w = Weight::regular, Design d = Design::standard) {
    return themed(Font::callout(), w, d);
  }
  static Font body(Weight w = Weight::regular, Design d = Design::standard) {
    return themed(Font::body(), w, d);
  }
  static Font bodyLarge(Weight w = Weight::regular, Design d = Design::standard) { return step(14, w, d); }
  static Font heading(Weight w = Weight::regular, Design d = Design::standard) { return step(15, w, d); }
  static Font title4(Weight w = Weight::regular, Design d = Design::standard) { return step(16, w, d); }
  static Font title3(Weight w = Weight::regular, Design d = Design::standard) { return step(18, w, d); }
  static Font title2(Weight w = Weight::regular, Design d = Design::standard) { return step(20, w, d); }
  static Font title(Weight w = Weight::regular, Design d = Design::standard) {
    return themed(Font::title(), w, d);
  }
  static Font largeTitle(Weight w = Weight::regular, Design d = Design::standard) { return step(24, w, d); }
  static Font display(Weight w = Weight::regular, Design d = Design::standard) { return step(28, w, d); }
  static Font hero(Weight w = Weight::regular, Design d = Design::standard) { return step(36, w, d); }
  // The symbol of an empty page.
  static Font emptyIcon(Weight w = Weight::regular, Design d = Design::standard) { return step(40, w, d); }

  // A step drawn at a multiple of its size (the stream's statistics follow the window's scale).
  static Font scaled(Font font, double factor) { return {font.size * factor, font.weight, font.design}; }

 private:
  static Font step(double size, Weight w, Design d) { return {size, w, d}; }
  static Font themed(Font font, Weight w, Design d) { return {font.size, w, d}; }
};

// Corner radii, smallest first.
struct RadiusScale {
  static constexpr double tiny = 4;     // a check box
  static constexpr double small = 6;    // a chip, a small swatch
  static constexpr double snug = 7;     // a thumbnail inside a row
  static constexpr double control = 8;  // fields, small buttons, overlays
  static constexpr double button = 10;  // buttons, tiles, notices
  static constexpr double box = 12;     // boxes and rows inside a card
  static constexpr double card = 16;    // cards and dialogs
};

}  // namespace quarro::app
