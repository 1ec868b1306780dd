// Offsets are bytes of the text's runs put together, which is the text its Pango layout holds.
#include "TextSelection.hpp"

#include <pango/pangocairo.h>

#include <algorithm>

#include "LayoutEngine.hpp"
#include "TextEngine.hpp"

namespace quarro::platform::ui {

namespace {

// Every byte of a multi-byte UTF-8 character is 0x80 or above, so such characters are never split,
// though non-ASCII punctuation also counts as part of a word.
bool wordByte(unsigned char c) {
  return c >= 0x80 || std::isalnum(c) || c == '_';
}

// Steps over one UTF-8 character by skipping continuation bytes: from 0 in "é", bytes C3 A9, it
// returns 2. At the end it stays there.
int nextCharacter(const std::string& s, int i) {
  if (i >= int(s.size())) return int(s.size());
  ++i;
  while (i < int(s.size()) && (static_cast<unsigned char>(s[std::size_t(i)]) & 0xC0) == 0x80) ++i;
  return i;
}

}  // namespace

std::string selectableText(const Element& text) {
  std::string s;
  for (auto& r : text.data<TextData>().runs) s += r.text;
  return s;
}

int textCaretAt(const Element& text, Point p) {
  // Asks with the same width as paintTextSelection, so both see the same line breaks.
  auto& layout = TextEngine::shared().layout(LayoutEngine::textRequest(text, text.frame.width));
  auto s = selectableText(text);
  int index = 0, trailing = 0;
  // Answers the nearest position also for points outside the text.
  pango_layout_xy_to_index(layout.layout, int((p.x - text.frame.x) * PANGO_SCALE),
                           int((p.y - text.frame.y) * PANGO_SCALE), &index, &trailing);
  index = std::clamp(index, 0, int(s.size()));
  // `trailing` counts characters, not bytes. A click on the right half of "a" at 0 gives index 0
  // and trailing 1, so the caret lands at 1.
  for (; trailing > 0; --trailing) index = nextCharacter(s, index);
  return index;
}

// Returns a half-open byte range. In "foo bar", index 5 gives {4, 7}, index 3 gives the space
// alone, {3, 4}, and the end gives an empty range.
std::pair<int, int> wordAround(const std::string& text, int index) {
  int n = int(text.size());
  index = std::clamp(index, 0, n);
  if (index == n || !wordByte(static_cast<unsigned char>(text[std::size_t(index)])))
    return {index, nextCharacter(text, index)};
  int a = index, b = index;
  while (a > 0 && wordByte(static_cast<unsigned char>(text[std::size_t(a - 1)]))) --a;
  while (b < n && wordByte(static_cast<unsigned char>(text[std::size_t(b)]))) ++b;
  return {a, b};
}

void paintTextSelection(cairo_t* cr, const Element& text, const TextSelectionState& selection,
                        Appearance appearance) {
  int size = int(selectableText(text).size());
  // The selection may reach past the text, so both ends are cut to its length.
  int start = std::min(selection.start(), size), end = std::min(selection.end(), size);
  if (start == end) return;
  auto& layout = TextEngine::shared().layout(LayoutEngine::textRequest(text, text.frame.width));
  auto tint = text.env->tint.resolve(appearance);
  cairo_save(cr);
  cairo_set_source_rgba(cr, tint.r, tint.g, tint.b, 0.3);
  auto* iter = pango_layout_get_iter(layout.layout);
  do {
    auto* line = pango_layout_iter_get_line_readonly(iter);
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    int* ranges = nullptr;
    int count = 0;
    // A line with mixed writing directions can yield several ranges. They come as pairs of x
    // positions from the layout's left edge, in an array to be freed here.
    pango_layout_line_get_x_ranges(line, start, end, &ranges, &count);
    for (int i = 0; i < count; ++i) {
      double x0 = double(ranges[2 * i]) / PANGO_SCALE, x1 = double(ranges[2 * i + 1]) / PANGO_SCALE;
      cairo_rectangle(cr, text.frame.x + x0, text.frame.y + double(logical.y) / PANGO_SCALE, x1 - x0,
                      double(logical.height) / PANGO_SCALE);
    }
    g_free(ranges);
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  // Filling all rectangles as one path keeps the translucent tint even where they overlap.
  cairo_fill(cr);
  cairo_restore(cr);
}

}  // namespace quarro::platform::ui
