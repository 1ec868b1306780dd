// Text shaping and layout with Pango, cached by content, font and width so a redraw shapes nothing new.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarro/platform/ui/Builders.hpp"

typedef struct _PangoLayout PangoLayout;

namespace quarro::platform::ui {

struct TextRequest {
  const std::vector<TextRun>* runs = nullptr;
  Font font;
  std::optional<double> width;  // absent: one natural line per paragraph
  std::optional<int> lineLimit;
  Truncation truncation = Truncation::tail;
  TextAlignment alignment = TextAlignment::leading;
  double minimumScaleFactor = 1;
  bool strikethrough = false;
  bool underline = false;
  Appearance appearance = Appearance::light;  // for runs with colours of their own
  bool symbolFont = false;
};

struct TextLayout {
  Size size;
  double baseline = 0;  // from the top
  bool truncated = false;
  PangoLayout* layout = nullptr;  // owned by the engine's cache
  std::uint64_t lastUse = 0;      // the layout pass that last asked for it
};

class TextEngine {
 public:
  static TextEngine& shared();
  const TextLayout& layout(const TextRequest& request);
  // Byte offset of the run character under a point relative to the layout's origin, if any.
  std::optional<int> indexAt(const TextLayout& layout, Point local) const;
  // The x position of a byte offset within a single-line layout.
  double xOfIndex(const TextLayout& layout, int byteIndex) const;
  // The caret before a byte offset: its top-left and height, relative to the layout's origin.
  Rect caretAt(const TextLayout& layout, int byteIndex) const;
  void clear();
  std::size_t cachedCount() const;
  // Starts a layout pass. Past `keep` layouts, those the last few passes did not ask for are dropped: a
  // window being resized shapes its texts at every width, and only the current ones are worth keeping.
  // References from layout() stay valid until the next call.
  void beginPass(std::size_t keep = 512);

 private:
  TextEngine();
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// The font-awesome character for a symbol name, or nothing (logged once per name).
std::optional<std::string> symbolGlyph(const std::string& name);

}  // namespace quarro::platform::ui
