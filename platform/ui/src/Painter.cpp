// Cairo drawing of every element kind, with clipping, opacity groups and transforms.
#include "Painter.hpp"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>

#include "GradientFill.hpp"
#include "LayoutEngine.hpp"
#include "SecureFieldText.hpp"
#include "TextEngine.hpp"

namespace quarro::platform::ui {

namespace {

void setColor(cairo_t* cr, const Color& c, Appearance a) {
  auto v = c.resolve(a);
  cairo_set_source_rgba(cr, v.r, v.g, v.b, v.a);
}

Color foregroundOf(const Element& e) {
  return e.env->foreground.value_or(e.env->theme.primaryText);
}

// A corner that eases into its straight edges rather than meeting them at a tangent point.
void smoothCorner(cairo_t* cr, double cx, double cy, double dx1, double dy1, double dx2, double dy2, double r,
                  double limit) {
  double k = std::min(1.28 * r, limit);
  double c = k * 0.36;
  cairo_line_to(cr, cx + dx1 * k, cy + dy1 * k);
  cairo_curve_to(cr, cx + dx1 * c, cy + dy1 * c, cx + dx2 * c, cy + dy2 * c, cx + dx2 * k, cy + dy2 * k);
}

// A spinner steps this many times a second: it needs no more frames than that.
constexpr double spinnerSteps = 12;
// The segment of an indeterminate bar crosses it once in this many seconds, moving this many times a second.
constexpr double barCycle = 1.5;
constexpr double barSteps = 30;

// The window rectangle (points) that a rectangle of the current user space covers, transforms included.
Rect windowRect(cairo_t* cr, Rect r, const PaintState& st) {
  double xs[4] = {r.x, r.maxX(), r.x, r.maxX()}, ys[4] = {r.y, r.y, r.maxY(), r.maxY()};
  double x0 = infinity, y0 = infinity, x1 = -infinity, y1 = -infinity;
  for (int i = 0; i < 4; ++i) {
    cairo_user_to_device(cr, &xs[i], &ys[i]);
    cairo_matrix_transform_point(&st.toWindow, &xs[i], &ys[i]);
    x0 = std::min(x0, xs[i]);
    y0 = std::min(y0, ys[i]);
    x1 = std::max(x1, xs[i]);
    y1 = std::max(y1, ys[i]);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

// Whether a rectangle of the current user space, grown by `margin`, can touch the clip. What cannot is not
// drawn, so repainting a small region costs what lies in it.
bool visible(cairo_t* cr, Rect r, double margin) {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  return r.x - margin < x2 && r.maxX() + margin > x1 && r.y - margin < y2 && r.maxY() + margin > y1;
}

// How far an element's drawing may reach past its frame: strokes centred on the outline, glyph overhang,
// a field's caret and selection.
double overhang(const Element& e) {
  if (e.kind == NodeKind::shape) return 2 + e.data<ShapeData>().style.lineWidth;
  return 4;
}

bool culled(cairo_t* cr, const Element& e) {
  switch (e.kind) {
    case NodeKind::text:
    case NodeKind::shape:
    case NodeKind::divider:
    case NodeKind::textField:
    case NodeKind::progress:
    case NodeKind::video:
    case NodeKind::clip:
    case NodeKind::scroll:
      return !visible(cr, e.frame, overhang(e));
    case NodeKind::image:
      return e.children.empty() && !visible(cr, e.frame, overhang(e));
    default:
      return false;
  }
}

void drawSpinner(cairo_t* cr, Rect f, Rgba tint, double seconds) {
  double cx = f.midX(), cy = f.midY();
  double r = std::min(f.width, f.height) / 2;
  int spokes = 12;
  int phase = int(seconds * spinnerSteps) % spokes;
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, std::max(1.5, r * 0.16));
  for (int i = 0; i < spokes; ++i) {
    double angle = 2 * std::numbers::pi * i / spokes - std::numbers::pi / 2;
    int age = (phase - i + spokes) % spokes;
    double alpha = 0.2 + 0.8 * (1.0 - double(age) / spokes);
    cairo_set_source_rgba(cr, tint.r, tint.g, tint.b, tint.a * alpha);
    cairo_move_to(cr, cx + std::cos(angle) * r * 0.5, cy + std::sin(angle) * r * 0.5);
    cairo_line_to(cr, cx + std::cos(angle) * r * 0.92, cy + std::sin(angle) * r * 0.92);
    cairo_stroke(cr);
  }
}

// Shows a layout at the current point in the current source. Through a clip that is not a set of
// rectangles (a card's rounded corners) Cairo composites glyphs within their unhinted extents and cuts the
// hinted top row of tall glyphs ("[", "{", "l" lose their tops): the text is drawn unclipped on a surface
// of its own, which is then painted through the clip.
void showLayout(cairo_t* cr, PangoLayout* layout) {
  auto* rects = cairo_copy_clip_rectangle_list(cr);
  bool plainClip = rects->status == CAIRO_STATUS_SUCCESS;
  cairo_rectangle_list_destroy(rects);
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (plainClip || !cairo_has_current_point(cr) || m.xy != 0 || m.yx != 0)
    return pango_cairo_show_layout(cr, layout);
  double ox = 0, oy = 0;
  cairo_get_current_point(cr, &ox, &oy);
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  constexpr double margin = 3;
  double x0 = ox + std::min(ink.x, logical.x) - margin, y0 = oy + std::min(ink.y, logical.y) - margin;
  double x1 = ox + std::max(ink.x + ink.width, logical.x + logical.width) + margin;
  double y1 = oy + std::max(ink.y + ink.height, logical.y + logical.height) + margin;
  cairo_user_to_device(cr, &x0, &y0);
  cairo_user_to_device(cr, &x1, &y1);
  double dx0 = std::floor(std::min(x0, x1)), dy0 = std::floor(std::min(y0, y1));
  int w = int(std::ceil(std::max(x0, x1)) - dx0), h = int(std::ceil(std::max(y0, y1)) - dy0);
  if (w <= 0 || h <= 0 || w > 8192 || h > 8192) return pango_cairo_show_layout(cr, layout);
  auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  auto* text = cairo_create(surface);
  cairo_matrix_t shifted = m;
  shifted.x0 -= dx0;
  shifted.y0 -= dy0;
  cairo_set_matrix(text, &shifted);
  cairo_set_source(text, cairo_get_source(cr));
  cairo_move_to(text, ox, oy);
  pango_cairo_show_layout(text, layout);
  cairo_destroy(text);
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_source_surface(cr, surface, dx0, dy0);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(surface);
}

void drawText(cairo_t* cr, const Element& e, PaintState& st) {
  if (st.textSelection && st.textSelection->path == e.path)
    paintTextSelection(cr, e, *st.textSelection, st.appearance);
  auto& t = TextEngine::shared().layout(LayoutEngine::textRequest(e, e.frame.width));
  setColor(cr, foregroundOf(e), st.appearance);
  cairo_move_to(cr, e.frame.x, e.frame.y);
  showLayout(cr, t.layout);
}

// The width of the line that thickens a symbol of this font's weight (none at regular and lighter).
double symbolEmboldening(const Font& font) {
  switch (font.weight) {
    case FontWeight::medium:
      return font.size * 0.02;
    case FontWeight::semibold:
      return font.size * 0.04;
    case FontWeight::bold:
      return font.size * 0.06;
    case FontWeight::heavy:
      return font.size * 0.09;
    case FontWeight::light:
    case FontWeight::regular:
      break;
  }
  return 0;
}

void drawImage(cairo_t* cr, const Element& e, PaintState& st) {
  auto& d = e.data<ImageData>();
  auto f = e.frame;
  if (d.bitmap && d.bitmap->width > 0 && d.bitmap->height > 0) {
    auto* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(d.bitmap->pixels.data())),
        CAIRO_FORMAT_ARGB32, d.bitmap->width, d.bitmap->height, d.bitmap->width * 4);
    cairo_save(cr);
    cairo_translate(cr, f.x, f.y);
    cairo_scale(cr, f.width / d.bitmap->width, f.height / d.bitmap->height);
    auto filter = e.env->interpolation == ImageInterpolation::none ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD;
    if (e.env->templateImages) {
      // Only the picture's alpha counts: its shape filled with the foreground colour.
      setColor(cr, foregroundOf(e), st.appearance);
      auto* mask = cairo_pattern_create_for_surface(surface);
      cairo_pattern_set_filter(mask, filter);
      cairo_mask(cr, mask);
      cairo_pattern_destroy(mask);
    } else {
      cairo_set_source_surface(cr, surface, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), filter);
      // Sharp squares end at the picture's edge instead of fading into what is around it.
      if (filter == CAIRO_FILTER_NEAREST) {
        cairo_rectangle(cr, 0, 0, d.bitmap->width, d.bitmap->height);
        cairo_fill(cr);
      } else {
        cairo_paint(cr);
      }
    }
    cairo_restore(cr);
    cairo_surface_destroy(surface);
    return;
  }
  if (d.systemName.empty()) return;
  auto glyph = symbolGlyph(d.systemName);
  if (!glyph) return;
  std::vector<TextRun> runs{TextRun{*glyph}};
  TextRequest r;
  r.runs = &runs;
  r.font = e.env->font;
  r.symbolFont = true;
  auto& t = TextEngine::shared().layout(r);
  cairo_save(cr);
  setColor(cr, foregroundOf(e), st.appearance);
  if (t.size.width > 0 && t.size.height > 0 && (f.width != t.size.width || f.height != t.size.height)) {
    // A resized symbol scales its glyph to the frame, keeping the aspect ratio.
    double s = std::min(f.width / t.size.width, f.height / t.size.height);
    cairo_translate(cr, f.midX() - t.size.width * s / 2, f.midY() - t.size.height * s / 2);
    cairo_scale(cr, s, s);
    cairo_move_to(cr, 0, 0);
  } else {
    cairo_move_to(cr, f.x, f.y);
  }
  // The icon font has one weight: heavier symbols are drawn with their outline stroked as well.
  double embolden = symbolEmboldening(e.env->font);
  if (embolden > 0) {
    pango_cairo_layout_path(cr, t.layout);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, embolden);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
  } else {
    showLayout(cr, t.layout);
  }
  cairo_restore(cr);
}

// A large inside border drawn as straight edges (rectangles, which Cairo fills fast) and four corners (the
// outline's stroke clipped to each corner's box): stroking the whole outline costs its whole bounding box.
// The split falls on whole device pixels so edges and corners meet without a seam. False when it does not
// apply (a circle, a rotated target, a small shape), and nothing was drawn.
bool drawBorderInPieces(cairo_t* cr, const ShapeData& d, Rect f) {
  double lw = d.style.lineWidth;
  if (d.shape.kind == Shape::Kind::circle || f.width * f.height < 4000 || lw <= 0) return false;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy <= 0) return false;
  auto snapX = [&](double v) { return (std::round(v * m.xx + m.x0) - m.x0) / m.xx; };
  auto snapY = [&](double v) { return (std::round(v * m.yy + m.y0) - m.y0) / m.yy; };
  auto inner = f.inset(lw / 2, lw / 2);
  double half = std::min(inner.width, inner.height) / 2;
  double rad = d.shape.kind == Shape::Kind::capsule
                   ? half
                   : std::min(std::max(0.0, d.shape.cornerRadius - lw / 2), half);
  double reach =
      d.shape.kind == Shape::Kind::roundedRectangle && d.shape.continuous ? std::min(1.28 * rad, half) : rad;
  double corner = rad > 0 ? lw / 2 + reach : lw;
  double sx0 = snapX(f.x + corner), sx1 = snapX(f.maxX() - corner);
  double sy0 = snapY(f.y + corner), sy1 = snapY(f.maxY() - corner);
  if (sx1 < sx0 || sy1 < sy0) return false;
  cairo_rectangle(cr, sx0, f.y, sx1 - sx0, lw);
  cairo_rectangle(cr, sx0, f.maxY() - lw, sx1 - sx0, lw);
  cairo_rectangle(cr, f.x, sy0, lw, sy1 - sy0);
  cairo_rectangle(cr, f.maxX() - lw, sy0, lw, sy1 - sy0);
  cairo_fill(cr);
  Shape s = d.shape;
  s.cornerRadius = std::max(0.0, s.cornerRadius - lw / 2);
  cairo_set_line_width(cr, lw);
  // Corner boxes on whole pixels too, so each clip is a plain region and not a mask.
  double left = snapX(f.x - 1), top = snapY(f.y - 1), right = snapX(f.maxX() + 1),
         bottom = snapY(f.maxY() + 1);
  Rect boxes[4] = {{left, top, sx0 - left, sy0 - top},
                   {sx1, top, right - sx1, sy0 - top},
                   {left, sy1, sx0 - left, bottom - sy1},
                   {sx1, sy1, right - sx1, bottom - sy1}};
  for (auto& b : boxes) {
    cairo_save(cr);
    cairo_rectangle(cr, b.x, b.y, b.width, b.height);
    cairo_clip(cr);
    shapePath(cr, s, inner);
    cairo_stroke(cr);
    cairo_restore(cr);
  }
  return true;
}

void drawShape(cairo_t* cr, const Element& e, PaintState& st) {
  auto& d = e.data<ShapeData>();
  auto f = e.frame;
  if (f.width <= 0 || f.height <= 0 || !std::isfinite(f.width) || !std::isfinite(f.height)) return;
  if (d.gradient) {
    shapePath(cr, d.shape, f);
    fillGradient(cr, *d.gradient, f, st.appearance, st.gradients);
    return;
  }
  // A clear fill or line draws nothing, and a curved path costs as much to draw clear as in colour.
  auto colour = d.color.resolve(st.appearance);
  if (colour.a <= 0) return;
  cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, colour.a);
  if (d.paint == ShapeData::Paint::strokeBorder && d.style.dash.empty() && drawBorderInPieces(cr, d, f))
    return;
  if (d.paint == ShapeData::Paint::strokeBorder) {
    double w = d.style.lineWidth;
    auto inner = f.inset(w / 2, w / 2);
    Shape s = d.shape;
    s.cornerRadius = std::max(0.0, s.cornerRadius - w / 2);
    shapePath(cr, s, inner);
  } else {
    shapePath(cr, d.shape, f);
  }
  if (d.paint == ShapeData::Paint::fill) {
    cairo_fill(cr);
    return;
  }
  cairo_set_line_width(cr, d.style.lineWidth);
  if (!d.style.dash.empty()) cairo_set_dash(cr, d.style.dash.data(), int(d.style.dash.size()), 0);
  cairo_stroke(cr);
  cairo_set_dash(cr, nullptr, 0, 0);
}

// The layout a field draws with: its text (or placeholder), one line unless it is an editor.
const TextLayout& fieldLayout(const Element& e, const std::vector<TextRun>& runs) {
  TextRequest r;
  r.runs = &runs;
  r.font = e.env->font;
  if (e.data<TextFieldData>().multiline)
    r.width = e.frame.width;
  else
    r.lineLimit = 1;
  return TextEngine::shared().layout(r);
}

void drawField(cairo_t* cr, const Element& e, PaintState& st) {
  auto& d = e.data<TextFieldData>();
  auto text = d.text.get();
  auto shown = displayedFieldText(d, text);
  bool focused = st.focusedPath == e.path;
  std::vector<TextRun> runs{TextRun{shown.empty() ? d.placeholder : shown}};
  auto& t = fieldLayout(e, runs);
  cairo_save(cr);
  cairo_rectangle(cr, e.frame.x - 1, e.frame.y - 1, e.frame.width + 2, e.frame.height + 2);
  cairo_clip(cr);
  EditState edit;
  if (st.edits)
    if (auto it = st.edits->find(e.path); it != st.edits->end()) edit = it->second;
  if (focused && !shown.empty() && edit.anchor != edit.cursor) {
    int a = displayedIndex(d, text, std::min(edit.anchor, edit.cursor));
    int b = displayedIndex(d, text, std::max(edit.anchor, edit.cursor));
    auto c0 = TextEngine::shared().caretAt(t, a), c1 = TextEngine::shared().caretAt(t, b);
    setColor(cr, e.env->tint.opacity(0.3), st.appearance);
    if (c0.y == c1.y) {
      cairo_rectangle(cr, e.frame.x + c0.x, e.frame.y + c0.y, c1.x - c0.x, c0.height);
    } else {
      // Across lines: the rest of the first line, the lines between, the start of the last.
      cairo_rectangle(cr, e.frame.x + c0.x, e.frame.y + c0.y, e.frame.width - c0.x, c0.height);
      cairo_rectangle(cr, e.frame.x, e.frame.y + c0.y + c0.height, e.frame.width, c1.y - c0.y - c0.height);
      cairo_rectangle(cr, e.frame.x, e.frame.y + c1.y, c1.x, c1.height);
    }
    cairo_fill(cr);
  }
  if (shown.empty())
    setColor(cr, e.env->theme.secondaryText, st.appearance);
  else
    setColor(cr, foregroundOf(e), st.appearance);
  cairo_move_to(cr, e.frame.x, e.frame.y);
  showLayout(cr, t.layout);
  if (focused) {
    Rect caret = shown.empty() ? Rect{0, 0, 1, t.size.height}
                               : TextEngine::shared().caretAt(t, displayedIndex(d, text, edit.cursor));
    setColor(cr, foregroundOf(e), st.appearance);
    cairo_rectangle(cr, e.frame.x + caret.x, e.frame.y + caret.y + 1, 1, std::max(1.0, caret.height - 2));
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

// The bar of a linear indeterminate progress view: a track, and a segment a third of its width that slides
// in from the leading edge and out past the trailing one, clipped to the track.
void drawSlidingBar(cairo_t* cr, const Element& e, PaintState& st) {
  auto f = e.frame;
  double h = 4, y = f.midY() - h / 2;
  Rect track{f.x, y, f.width, h};
  setColor(cr, e.env->theme.separator, st.appearance);
  shapePath(cr, Capsule(), track);
  cairo_fill(cr);
  double step = std::floor(st.seconds * barSteps);
  // At time 0 the segment is already in view, so a still picture shows it.
  double phase = std::fmod(step / barSteps + 0.4 * barCycle, barCycle) / barCycle;
  double segment = f.width / 3;
  double x = f.x - segment + (f.width + segment) * phase;
  cairo_save(cr);
  shapePath(cr, Capsule(), track);
  cairo_clip(cr);
  setColor(cr, e.env->tint, st.appearance);
  shapePath(cr, Capsule(), {x, y, segment, h});
  cairo_fill(cr);
  cairo_restore(cr);
  st.animated.push_back(windowRect(cr, track, st));
  double next = (step + 1) / barSteps;
  st.nextFrame = std::min(st.nextFrame.value_or(next), next);
}

void drawProgress(cairo_t* cr, const Element& e, PaintState& st) {
  auto& d = e.data<ProgressData>();
  auto f = e.frame;
  if (!d.value && d.style == ProgressStyle::linear) return drawSlidingBar(cr, e, st);
  if (d.value) {
    double v = std::clamp(*d.value, 0.0, 1.0);
    double h = 4, y = f.midY() - h / 2;
    setColor(cr, e.env->theme.separator, st.appearance);
    shapePath(cr, Capsule(), {f.x, y, f.width, h});
    cairo_fill(cr);
    if (v > 0) {
      setColor(cr, e.env->tint, st.appearance);
      shapePath(cr, Capsule(), {f.x, y, std::max(h, f.width * v), h});
      cairo_fill(cr);
    }
    return;
  }
  auto tint = e.env->foreground.value_or(e.env->theme.secondaryText).resolve(st.appearance);
  // Tinted only when someone chose a tint.
  if (e.env->tintChosen) tint = e.env->tint.resolve(st.appearance);
  drawSpinner(cr, f, tint, st.seconds);
  st.animated.push_back(windowRect(cr, f, st));
  double next = (std::floor(st.seconds * spinnerSteps) + 1) / spinnerSteps;
  st.nextFrame = std::min(st.nextFrame.value_or(next), next);
}

void drawScrollIndicator(cairo_t* cr, const Element& e, PaintState& st, bool visible) {
  if (!visible || e.data<ScrollData>().axis != Axis::vertical) return;
  double content = e.contentSize.height, view = e.frame.height;
  if (content <= view + 0.5 || content <= 0) return;
  double offset = 0;
  if (st.scrollOffsets)
    if (auto it = st.scrollOffsets->find(e.path); it != st.scrollOffsets->end()) offset = it->second;
  offset = std::clamp(offset, 0.0, content - view);
  double h = std::max(24.0, view * view / content);
  double y = e.frame.y + (view - h) * (offset / (content - view));
  setColor(cr, e.env->theme.secondaryText.opacity(0.6), st.appearance);
  shapePath(cr, Capsule(), {e.frame.maxX() - 7, y + 2, 5, h - 4});
  cairo_fill(cr);
}

bool indicatorsVisible(const Element& e) {
  for (const Element* p = e.parent; p && isTransparent(p->kind); p = p->parent)
    if (p->kind == NodeKind::scrollIndicators) return p->data<BoolData>().value;
  return true;
}

void paintChildren(cairo_t* cr, const Element& e, PaintState& st) {
  for (auto& c : e.children) paintElement(cr, *c, st);
}

// The frames of an element and everything in it, or nothing when a scale or rotation inside draws elsewhere.
std::optional<Rect> subtreeBounds(const Element& e) {
  if (e.kind == NodeKind::scale || e.kind == NodeKind::rotation) return std::nullopt;
  Rect b = e.frame;
  for (auto& c : e.children) {
    auto cb = subtreeBounds(*c);
    if (!cb) return std::nullopt;
    if (cb->width <= 0 && cb->height <= 0) continue;
    double x0 = std::min(b.x, cb->x), y0 = std::min(b.y, cb->y);
    b = {x0, y0, std::max(b.maxX(), cb->maxX()) - x0, std::max(b.maxY(), cb->maxY()) - y0};
  }
  return b;
}

// Paints the children into a group and that at `alpha`. The group covers only what they can draw on: an
// unbounded one would be the size of the whole target.
void paintFaded(cairo_t* cr, const Element& e, PaintState& st, double alpha) {
  cairo_save(cr);
  if (auto b = subtreeBounds(e); b && std::isfinite(b->width) && std::isfinite(b->height)) {
    cairo_rectangle(cr, b->x - 4, b->y - 4, b->width + 8, b->height + 8);
    cairo_clip(cr);
  }
  cairo_push_group(cr);
  paintChildren(cr, e, st);
  cairo_pop_group_to_source(cr);
  cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
}

}  // namespace

int fieldIndexAt(const Element& e, Point p) {
  auto& d = e.data<TextFieldData>();
  auto text = d.text.get();
  auto shown = displayedFieldText(d, text);
  if (shown.empty()) return 0;
  std::vector<TextRun> runs{TextRun{shown}};
  auto& t = fieldLayout(e, runs);
  int index = 0, trailing = 0;
  pango_layout_xy_to_index(t.layout, int((p.x - e.frame.x) * PANGO_SCALE),
                           int((p.y - e.frame.y) * PANGO_SCALE), &index, &trailing);
  // Past the middle of a character the caret goes after it.
  while (trailing-- > 0 && index < int(shown.size())) {
    ++index;
    while (index < int(shown.size()) &&
           (static_cast<unsigned char>(shown[std::size_t(index)]) & 0xC0) == 0x80)
      ++index;
  }
  return boundIndex(d, text, index);
}

void shapePath(cairo_t* cr, const Shape& shape, Rect r) {
  cairo_new_sub_path(cr);
  switch (shape.kind) {
    case Shape::Kind::rectangle:
      cairo_rectangle(cr, r.x, r.y, r.width, r.height);
      return;
    case Shape::Kind::circle: {
      double rad = std::min(r.width, r.height) / 2;
      cairo_arc(cr, r.midX(), r.midY(), std::max(0.0, rad), 0, 2 * std::numbers::pi);
      cairo_close_path(cr);
      return;
    }
    case Shape::Kind::capsule:
    case Shape::Kind::roundedRectangle: {
      double half = std::min(r.width, r.height) / 2;
      double rad = shape.kind == Shape::Kind::capsule ? half : std::min(shape.cornerRadius, half);
      if (rad <= 0) {
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        return;
      }
      if (!shape.continuous || shape.kind == Shape::Kind::capsule) {
        cairo_arc(cr, r.maxX() - rad, r.y + rad, rad, -std::numbers::pi / 2, 0);
        cairo_arc(cr, r.maxX() - rad, r.maxY() - rad, rad, 0, std::numbers::pi / 2);
        cairo_arc(cr, r.x + rad, r.maxY() - rad, rad, std::numbers::pi / 2, std::numbers::pi);
        cairo_arc(cr, r.x + rad, r.y + rad, rad, std::numbers::pi, 3 * std::numbers::pi / 2);
        cairo_close_path(cr);
        return;
      }
      double limit = half;
      cairo_move_to(cr, r.x + std::min(1.28 * rad, limit), r.y);
      smoothCorner(cr, r.maxX(), r.y, -1, 0, 0, 1, rad, limit);
      smoothCorner(cr, r.maxX(), r.maxY(), 0, -1, -1, 0, rad, limit);
      smoothCorner(cr, r.x, r.maxY(), 1, 0, 0, -1, rad, limit);
      smoothCorner(cr, r.x, r.y, 0, 1, 1, 0, rad, limit);
      cairo_close_path(cr);
      return;
    }
  }
}

void paintTooltip(cairo_t* cr, const std::string& text, Point mouse, Size window, Appearance appearance) {
  std::vector<TextRun> runs{TextRun{text}};
  TextRequest r;
  r.runs = &runs;
  r.font = Font::system(11);
  r.width = 300;
  auto& t = TextEngine::shared().layout(r);
  double x = std::clamp(mouse.x, 0.0, std::max(0.0, window.width - t.size.width - 12));
  double y = mouse.y + 18;
  if (y + t.size.height + 8 > window.height) y = mouse.y - t.size.height - 14;
  setColor(cr, Color::controlBackground(), appearance);
  shapePath(cr, RoundedRectangle(4), {x, y, t.size.width + 12, t.size.height + 6});
  cairo_fill_preserve(cr);
  setColor(cr, Color::separator(), appearance);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  setColor(cr, Color::primaryText(), appearance);
  cairo_move_to(cr, x + 6, y + 3);
  pango_cairo_show_layout(cr, t.layout);
}

void paintShadow(cairo_t* cr, Rect r, double radius, Appearance appearance) {
  // Darkest at the outline, a little below it, fading smoothly to nothing `spread` points out.
  constexpr double spread = 16, drop = 3;
  double strength = appearance == Appearance::dark ? 0.45 : 0.16;
  double rad = std::min(radius, std::min(r.width, r.height) / 2);
  double cx = r.midX(), cy = r.midY() + drop, hx = r.width / 2 - rad, hy = r.height / 2 - rad;
  cairo_save(cr);
  // Only outside the shape: a translucent popover would show the shadow through itself otherwise.
  cairo_new_path(cr);
  cairo_rectangle(cr, r.x - spread, r.y - spread, r.width + 2 * spread, r.height + 2 * spread + drop);
  shapePath(cr, RoundedRectangle(radius), r);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_clip(cr);
  cairo_new_path(cr);
  // Well inside (more than a point past the corners' centres both ways): covered by the layer itself,
  // and clipped away anyway, so left clear without working out each pixel.
  const Rect inside{cx - hx + 1, cy - hy + 1, 2 * hx - 2, 2 * hy - 2};
  fillPerPixel(
      cr, {r.x - spread, r.y - spread, r.width + 2 * spread, r.height + 2 * spread + drop}, false,
      [&](double x, double y) {
        // Distance from the rounded rectangle's outline, negative inside.
        double qx = std::abs(x - cx) - hx, qy = std::abs(y - cy) - hy;
        if (qx < -1 && qy < -1) return Rgba{0, 0, 0, 0};
        double d = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - rad;
        double t = std::clamp(d / spread, 0.0, 1.0);
        return Rgba{0, 0, 0, strength * (1 - t) * (1 - t)};
      },
      inside.width > 0 && inside.height > 0 ? std::optional(inside) : std::nullopt);
  cairo_restore(cr);
}

void paintArrow(cairo_t* cr, const PopoverArrow& a, Appearance appearance) {
  double dir = a.pointsUp ? 1 : -1;
  // The base reaches a point into the bubble so it covers the bubble's border there.
  double base = a.tip.y + dir * (PopoverArrow::height + 1);
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_move_to(cr, a.tip.x - PopoverArrow::halfBase, base);
  cairo_line_to(cr, a.tip.x, a.tip.y);
  cairo_line_to(cr, a.tip.x + PopoverArrow::halfBase, base);
  cairo_close_path(cr);
  setColor(cr, a.fill, appearance);
  cairo_fill(cr);
  cairo_move_to(cr, a.tip.x - PopoverArrow::halfBase, base - dir);
  cairo_line_to(cr, a.tip.x, a.tip.y + dir * 0.5);
  cairo_line_to(cr, a.tip.x + PopoverArrow::halfBase, base - dir);
  setColor(cr, a.stroke, appearance);
  cairo_set_line_width(cr, 1);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void paintElement(cairo_t* cr, const Element& e, PaintState& st) {
  if (culled(cr, e)) return;
  auto f = e.frame;
  switch (e.kind) {
    case NodeKind::text:
      drawText(cr, e, st);
      return;
    case NodeKind::image:
      if (!e.children.empty()) return paintChildren(cr, e, st);
      drawImage(cr, e, st);
      return;
    case NodeKind::shape:
      drawShape(cr, e, st);
      return;
    case NodeKind::divider:
      setColor(cr, e.env->theme.separator, st.appearance);
      cairo_rectangle(cr, f.x, f.y, f.width, f.height);
      cairo_fill(cr);
      return;
    case NodeKind::textField:
      drawField(cr, e, st);
      return;
    case NodeKind::video:
      // A hole in the views: the window draws the picture beneath them.
      cairo_save(cr);
      cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
      cairo_rectangle(cr, f.x, f.y, f.width, f.height);
      cairo_fill(cr);
      cairo_restore(cr);
      return;
    case NodeKind::progress:
      drawProgress(cr, e, st);
      return;
    case NodeKind::background:
      if (e.child(1)) paintElement(cr, *e.child(1), st);
      if (e.child(0)) paintElement(cr, *e.child(0), st);
      return;
    case NodeKind::clip:
      cairo_save(cr);
      shapePath(cr, e.data<ShapeRefData>().shape, f);
      cairo_clip(cr);
      paintChildren(cr, e, st);
      cairo_restore(cr);
      return;
    case NodeKind::scroll:
      cairo_save(cr);
      cairo_rectangle(cr, f.x, f.y, f.width, f.height);
      cairo_clip(cr);
      paintChildren(cr, e, st);
      cairo_restore(cr);
      drawScrollIndicator(cr, e, st, indicatorsVisible(e));
      return;
    case NodeKind::opacity: {
      double a = std::clamp(e.data<NumberData>().value, 0.0, 1.0);
      if (a <= 0) return;
      if (a >= 1) return paintChildren(cr, e, st);
      return paintFaded(cr, e, st, a);
    }
    case NodeKind::scale:
    case NodeKind::rotation: {
      auto& d = e.data<NumberData>();
      double ax = f.x + f.width * d.anchor.x, ay = f.y + f.height * d.anchor.y;
      cairo_save(cr);
      cairo_translate(cr, ax, ay);
      if (e.kind == NodeKind::scale)
        cairo_scale(cr, d.value, d.value);
      else
        cairo_rotate(cr, d.value * std::numbers::pi / 180);
      cairo_translate(cr, -ax, -ay);
      paintChildren(cr, e, st);
      cairo_restore(cr);
      return;
    }
    case NodeKind::button:
      if (st.pressedPath == e.path && e.env->enabled && !e.styled) {
        // The plain style's pressed look: the label dims while held.
        return paintFaded(cr, e, st, 0.7);
      }
      return paintChildren(cr, e, st);
    case NodeKind::viewThatFits:
      if (auto* c = e.child(std::size_t(std::max(0, e.chosen)))) paintElement(cr, *c, st);
      return;
    default:
      return paintChildren(cr, e, st);
  }
}

}  // namespace quarro::platform::ui
