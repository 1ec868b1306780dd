// Draws a laid-out tree with Cairo: shapes, text, symbols, bitmaps, controls and their states.
#pragma once

#include <cairo.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Element.hpp"
#include "TextSelection.hpp"

namespace quarro::platform::ui {

struct EditState {
  int cursor = 0;  // byte offsets into the bound text
  int anchor = 0;
};

// What the painter needs from the host besides the tree.
class GradientCache;

struct PaintState {
  Appearance appearance = Appearance::light;
  GradientCache* gradients = nullptr;  // the window's, kept from one paint to the next
  std::string pressedPath;
  std::string focusedPath;
  const std::map<std::string, EditState>* edits = nullptr;
  const std::map<std::string, double>* scrollOffsets = nullptr;
  const TextSelectionState* textSelection = nullptr;
  double seconds = 0;  // drives spinners
  // Device space back to window points (the inverse of the target's scale at the start of painting).
  cairo_matrix_t toWindow{1, 0, 0, 1, 0, 0};
  // Filled while painting: where something moving was drawn (window points), and when it next changes.
  std::vector<Rect> animated;
  std::optional<double> nextFrame;
};

// The arrow of a popover: its tip, touching what opened the popover, and the side of the bubble it stands
// on; drawn in the bubble's colours over the bubble's own border.
struct PopoverArrow {
  Point tip;
  bool pointsUp = true;
  bool shown = false;  // false when the bubble could not stand next to what opened it
  Color fill, stroke;
  static constexpr double height = 8, halfBase = 9;
};

void paintElement(cairo_t* cr, const Element& e, PaintState& state);
// A soft shadow around a rounded rectangle, drawn before the rectangle itself.
void paintShadow(cairo_t* cr, Rect r, double radius, Appearance appearance);
void paintArrow(cairo_t* cr, const PopoverArrow& arrow, Appearance appearance);
// A tooltip box below the pointer, kept inside the window.
void paintTooltip(cairo_t* cr, const std::string& text, Point mouse, Size window, Appearance appearance);
// Adds the outline of `shape` in `r` to the current path.
void shapePath(cairo_t* cr, const Shape& shape, Rect r);
// The byte offset of the bound text nearest to a point in window coordinates.
int fieldIndexAt(const Element& field, Point p);

}  // namespace quarro::platform::ui
