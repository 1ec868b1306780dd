// Selectable text: the selection a window keeps (in one text view at a time), where a point falls in a text,
// the word around an offset, and the highlight drawn beneath the selected characters.
#pragma once

#include <cairo.h>

#include <string>
#include <utility>

#include "Element.hpp"

namespace quarro::platform::ui {

struct TextSelectionState {
  std::string path;            // the text view's
  int anchor = 0, cursor = 0;  // byte offsets into its text
  bool dragging = false;
  int start() const { return std::min(anchor, cursor); }
  int end() const { return std::max(anchor, cursor); }
};

// The text a text view shows: its runs, one after the other.
std::string selectableText(const Element& text);
// The caret offset nearest to a window point, inside the text even when the point is outside it.
int textCaretAt(const Element& text, Point p);
// The word (letters, digits, '_' and every non-ASCII character) around an offset, else the one character.
std::pair<int, int> wordAround(const std::string& text, int index);
// The highlight of the selected characters, beneath the text.
void paintTextSelection(cairo_t* cr, const Element& text, const TextSelectionState& selection,
                        Appearance appearance);

}  // namespace quarro::platform::ui
