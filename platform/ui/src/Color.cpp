// Colour values and the platform's label, window and separator colours in both appearances.
#include "quarro/platform/ui/Color.hpp"

namespace quarro::platform::ui {

// Makes colours that hold a dark and a light variant side by side, from component values or from
// 0xRRGGBB numbers whose bytes are divided by 255, so 0x33 (51) becomes 0.2.
Rgba Rgba::hex(std::uint32_t v, double alpha) {
  return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0, alpha};
}

Color Color::dynamic(std::uint32_t dark, std::uint32_t light) {
  return dynamic(Rgba::hex(dark), Rgba::hex(light));
}
// Dark comes first; swapped arguments would still compile.
Color Color::dynamic(Rgba dark, Rgba light) {
  Color c;
  c.dark_ = dark;
  c.light_ = light;
  return c;
}

Color Color::primaryText() {
  return dynamic(Rgba{1, 1, 1, 0.85}, Rgba{0, 0, 0, 0.85});
}
Color Color::secondaryText() {
  return dynamic(Rgba{1, 1, 1, 0.55}, Rgba{0, 0, 0, 0.5});
}
Color Color::windowBackground() {
  return dynamic(0x1E1E1E, 0xECECEC);
}
Color Color::controlBackground() {
  return dynamic(0x2C2C2E, 0xFFFFFF);
}
Color Color::separator() {
  return dynamic(Rgba{1, 1, 1, 0.12}, Rgba{0, 0, 0, 0.12});
}

// Scales the opacity both variants already have rather than replacing it:
// primaryText().opacity(0.5) ends at 0.425.
Color Color::opacity(double factor) const {
  Color c = *this;
  c.light_.a *= factor;
  c.dark_.a *= factor;
  return c;
}

}  // namespace quarro::platform::ui
