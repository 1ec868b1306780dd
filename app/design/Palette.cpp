// The palette's values, light and dark, in declaration order.
#include "design/Palette.hpp"

namespace quarro::app {

// Both parameters have the same type, so swapped arguments still compile and only show as colours
// exchanged between the two appearances.
ui::Color twoValue(std::uint32_t dark, std::uint32_t light) {
  return ui::Color::dynamic(dark, light);
}

// The initializers must keep the order of the fields in Palette, or the code does not compile. A
// field left out gets a default Color. logoTileText is built from plain components (163 is 0xA3)
// instead of twoValue, so it stays the same in both appearances.
const Palette& Palette::standard() {
  // A function-local static: made once, even when first touched from several threads together.
  static const Palette palette{
      .base100 = twoValue(0x1A1A1A, 0xF8F4E6),
      .base200 = twoValue(0x222222, 0xFBFAF5),
      .base300 = twoValue(0x383838, 0xE6DFCC),
      .neutral = twoValue(0x141414, 0xF0EAD8),
      .logoTile = twoValue(0x1A1A1A, 0x1F1B16),
      .logoTileText = ui::Color(ui::Rgba{163.0 / 255, 163.0 / 255, 163.0 / 255, 1}),
      .content = twoValue(0xF5F5F5, 0x1F1B16),
      .muted = twoValue(0xA3A3A3, 0x5A5247),
      .subtle = twoValue(0x717171, 0x7A7163),
      .primary = twoValue(0xD7263D, 0xD7263D),
      .primaryContent = twoValue(0xF5F5F5, 0xFFFFFF),
      .success = twoValue(0x36D399, 0x047857),
      .warning = twoValue(0xFBBD23, 0xB45309),
      .info = twoValue(0x38BDF8, 0x0369A1),
      .error = twoValue(0xF87272, 0xDC2626),
      .shortage = twoValue(0xFB923C, 0xC2410C),
      .runningBg = twoValue(0x0D2A1F, 0xD1FAE5),
      .pausedBg = twoValue(0x2E2305, 0xFEF3C7),
      .provisioningBg = twoValue(0x06222C, 0xE0F2FE),
      .deletingBg = twoValue(0x2C0A0F, 0xFEE2E2),
      .shortageBg = twoValue(0x2A1505, 0xFFEDD5),
      .boostText = twoValue(0xC084FC, 0x7E22CE),
      .boostSurface = twoValue(0x1E1030, 0xF3E8FF),
      .infoSurface = twoValue(0x0D2630, 0xE0F2FE),
      .infoText = twoValue(0x3ABFF8, 0x0369A1),
  };
  return palette;
}

// Theme fields not set here keep the Theme's own defaults. Secondary text takes subtle, not muted,
// and base300 serves both separators and switches that are off.
ui::Theme controlTheme(const Palette& palette) {
  ui::Theme theme;
  theme.windowBackground = palette.base100;
  theme.controlBackground = palette.base200;
  theme.separator = palette.base300;
  theme.primaryText = palette.content;
  theme.secondaryText = palette.subtle;
  theme.accent = palette.primary;
  theme.destructive = palette.error;
  theme.switchOff = palette.base300;
  return theme;
}

// The palette is captured by value, so the modifier may outlive the argument.
ui::ViewModifier paletteTheme(const Palette& palette) {
  return ui::ViewModifier([palette](ui::View content) {
    // Theme and environment value come from the same palette; setting just one would let plain
    // controls and views that call palette() differ in colour.
    return content.theme(controlTheme(palette)).environment<Palette>(palette);
  });
}

}  // namespace quarro::app
