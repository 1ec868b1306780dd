// Application logos as small SVG documents: a reader of a fixed subset (filled paths, rectangles, circles,
// ellipses, polygons and polylines with fill, fill rule, opacity and transforms) and a renderer into a square
// bitmap. Logos are outside data: the reader parses strict XML, expands no entity, loads nothing, and refuses
// a logo that breaks a bound instead of drawing part of it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "design/VectorPath.hpp"
#include "quarro/platform/ui/Bitmap.hpp"
#include "quarro/platform/ui/Color.hpp"

namespace quarro::app {

struct VectorMark {
  struct Shape {
    VectorPath path;           // in view-box coordinates
    platform::ui::Rgba color;  // sRGB, the element's opacity already in its alpha
    bool evenOdd = false;      // else the nonzero winding rule
  };

  struct Document {
    platform::ui::Rect viewBox;  // width and height greater than 0
    std::vector<Shape> shapes;   // in document order, never empty
  };

  // What a logo may be at most.
  struct Limits {
    std::size_t maxBytes = 512 * 1024;
    std::size_t maxElements = 10'000;
    std::size_t maxPathLength = 64 * 1024;  // characters of one "d" or "points" attribute
  };

  // Pixels four bytes each, red, green, blue, alpha, colour premultiplied by alpha, rows of `width` pixels.
  struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    // The same picture for the view layer.
    std::shared_ptr<const platform::ui::Bitmap> bitmap() const;
  };

  // Nothing when the bytes are not well-formed XML, break a limit, or give no view box or no shape.
  static std::optional<Document> parse(std::string_view bytes);
  static std::optional<Document> parse(std::string_view bytes, const Limits& limits);
  // The logo scaled to fit a `pixels` square, centred, on a transparent background; nothing when `pixels` is
  // not positive (or unreasonably large) or the bytes give no document.
  static std::optional<Image> render(std::string_view bytes, int pixels);
};

}  // namespace quarro::app
