// A font request: the system family at a point size, weight and design.
#pragma once

namespace quarro::platform::ui {

// Describes text as a plain value of size, weight and design, compared field by field. The named
// presets start a request, and withWeight or monospaced return a changed copy that keeps the other
// two fields.
enum class FontWeight { light, regular, medium, semibold, bold, heavy };
enum class FontDesign { standard, monospaced };

struct Font {
  double size = 13;
  FontWeight weight = FontWeight::regular;
  FontDesign design = FontDesign::standard;
  bool operator==(const Font&) const = default;

  static Font system(double size, FontWeight weight = FontWeight::regular,
                     FontDesign design = FontDesign::standard) {
    return {size, weight, design};
  }
  static Font body() { return {13}; }
  static Font callout() { return {12}; }
  static Font caption() { return {10}; }
  static Font subheadline() { return {11}; }
  // Fields left out of the braces keep their member defaults, so design stays standard here.
  static Font headline() { return {13, FontWeight::bold}; }
  static Font title() { return {22}; }
  Font withWeight(FontWeight w) const { return {size, w, design}; }
  Font monospaced() const { return {size, weight, FontDesign::monospaced}; }
};

}  // namespace quarro::platform::ui
