// A colour that is either fixed or resolves per appearance when it is drawn.
#pragma once

#include <cstdint>

#include "quarro/platform/ui/Appearance.hpp"

namespace quarro::platform::ui {

struct Rgba {
  double r = 0;
  double g = 0;
  double b = 0;
  double a = 1;
  bool operator==(const Rgba&) const = default;
  static Rgba hex(std::uint32_t rrggbb, double alpha = 1);
};

class Color {
 public:
  Color() = default;
  Color(Rgba fixed) : light_(fixed), dark_(fixed) {}
  static Color rgb(std::uint32_t rrggbb, double alpha = 1) { return Color(Rgba::hex(rrggbb, alpha)); }
  // Dark value first, as the palette writes it.
  static Color dynamic(std::uint32_t dark, std::uint32_t light);
  static Color dynamic(Rgba dark, Rgba light);

  static Color clear() { return Color(Rgba{0, 0, 0, 0}); }
  static Color white() { return rgb(0xFFFFFF); }
  static Color black() { return rgb(0x000000); }
  static Color gray() { return rgb(0x8E8E93); }
  static Color red() { return rgb(0xFF3B30); }
  static Color accent() { return rgb(0x0A84FF); }
  // Label, window and separator colours of the platform look.
  static Color primaryText();
  static Color secondaryText();
  static Color windowBackground();
  static Color controlBackground();
  static Color separator();

  Color opacity(double factor) const;
  Rgba resolve(Appearance appearance) const { return appearance == Appearance::dark ? dark_ : light_; }
  bool operator==(const Color&) const = default;

 private:
  Rgba light_{};
  Rgba dark_{};
};

}  // namespace quarro::platform::ui
