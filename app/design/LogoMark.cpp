/*
 * Draws the mark, tinted with the accent colour, centred on a rounded tile whose measures all
 * scale with the size field.
 */
#include "design/LogoMark.hpp"

#include "design/Palette.hpp"
#include "design/VectorMark.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

namespace {

// The "LogoMark" artwork: a ring with a tail, drawn as a template (only its shape shows).
constexpr std::string_view artwork = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100">
  <path fill-rule="evenodd" d="M50 6a44 44 0 1 0 0 88a44 44 0 1 0 0-88z M50 24a26 26 0 1 1 0 52a26 26 0 1 1 0-52z"/>
  <path d="M56 60l12-12l30 30l-12 12z"/>
</svg>)";

const std::shared_ptr<const Bitmap>& artworkBitmap() {
  // Rendered once and shared by all logos. A failed render is kept as null too, so it is not tried
  // again.
  static const std::shared_ptr<const Bitmap> bitmap = [] {
    auto image = VectorMark::render(artwork, 256);
    return image ? image->bitmap() : std::shared_ptr<const Bitmap>();
  }();
  return bitmap;
}

}  // namespace

View LogoMark::body() const {
  return EnvironmentReader([size = size](const Environment& env) {
    auto& p = palette(env);
    // For the default size of 28 the mark is 17.36 wide and the corner radius below 7.56.
    double side = size * 0.62;
    // Without a bitmap a default View takes the mark's place, and the tile is still drawn.
    auto mark =
        artworkBitmap() ? Image(artworkBitmap()).resizable().scaledToFit().templateRendering() : View();
    return ZStack(RoundedRectangle(size * 0.27).fill(p.neutral),
                  mark.foregroundColor(p.primary).frame(side, side).accessibilityIdentifier("LogoMark"))
        .frame(size, size);
  });
}

}  // namespace quarro::app
