// Pango layouts for text runs and symbols, cached by everything that shapes them; layouts the last passes did
// not use are dropped once the cache outgrows a working set.
#include "TextEngine.hpp"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>

namespace quarro::platform::ui {

namespace {

// Maps the weight to Pango's number for it. The result is an int, so callers cast it back to
// PangoWeight. The return after the switch covers a value outside the enumeration.
int pangoWeight(FontWeight w) {
  switch (w) {
    case FontWeight::regular:
      return PANGO_WEIGHT_NORMAL;
    case FontWeight::medium:
      return PANGO_WEIGHT_MEDIUM;
    case FontWeight::semibold:
      return PANGO_WEIGHT_SEMIBOLD;
    case FontWeight::bold:
      return PANGO_WEIGHT_BOLD;
    case FontWeight::light:
      return PANGO_WEIGHT_LIGHT;
    case FontWeight::heavy:
      return PANGO_WEIGHT_HEAVY;
  }
  return PANGO_WEIGHT_NORMAL;
}

// Builds a font description the caller must free. Symbols ignore the font's own weight and design
// and take just its size.
PangoFontDescription* describe(const Font& f, double scale, bool symbol) {
  auto* d = pango_font_description_new();
  pango_font_description_set_family(
      d, symbol ? "FontAwesome" : (f.design == FontDesign::monospaced ? "JetBrains Mono" : "Inter"));
  pango_font_description_set_weight(d, symbol ? PANGO_WEIGHT_NORMAL : PangoWeight(pangoWeight(f.weight)));
  // An absolute size is in device units and not in points, so the resolution of the context does
  // not alter it. Pango counts in 1/1024 units: size 13 at scale 1 becomes 13312.
  pango_font_description_set_absolute_size(d, f.size * scale * PANGO_SCALE);
  return d;
}

// A path, an address or an e-mail address wraps as one word: "~/" at a line's end and "shared" on the next
// reads as two things.
bool unbreakable(std::string_view token) {
  // A lone "/" between spaces has nothing to hold together, hence the length test. The test is
  // broad: "and/or" counts as well as a real path.
  return token.size() > 1 && token.find_first_of("/\\@") != std::string_view::npos;
}

// Marks each unbreakable token of the text, words being split at spaces, tabs and line breaks.
void keepTokensWhole(const std::string& text, PangoAttrList* attrs) {
  // In "see ~/shared now" the second word runs from byte 4 to byte 12, holds a slash and gets a
  // no-break attribute over [4, 12). Offsets are bytes, as Pango expects.
  std::size_t at = 0;
  while (at < text.size()) {
    auto start = text.find_first_not_of(" \t\n\r", at);
    if (start == std::string::npos) break;
    // The last word has no separator after it; npos is then cut down to the text's length.
    auto end = std::min(text.size(), text.find_first_of(" \t\n\r", start));
    if (unbreakable(std::string_view(text).substr(start, end - start))) {
      auto* a = pango_attr_allow_breaks_new(FALSE);
      a->start_index = guint(start);
      a->end_index = guint(end);
      pango_attr_list_insert(attrs, a);
    }
    at = end;
  }
}

// Ligatures and contextual alternates off: the code font would otherwise join "==", "--" and "->".
PangoAttribute* codeFeatures() {
  return pango_attr_font_features_new("liga 0, calt 0");
}

// Pango colour channels have 16 bits. Clamping first keeps an out-of-range value from wrapping:
// 1.2 gives 65535, and 0.5 gives 32767.
std::uint16_t channel(double v) {
  return std::uint16_t(std::clamp(v, 0.0, 1.0) * 65535);
}

// Appends a value's bytes: keys are compared, never read, so no formatting is needed.
template <class T>
void appendRaw(std::string& key, const T& value) {
  // Suits plain values only; a type holding pointers would add its addresses and not its content.
  // Equal values with different bytes merely cost a second cache entry.
  key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Whatever changes the shape or the look of a layout must go into this key. A field added to the
// request or to a run and used in build() but left out here would return a layout made for other
// settings.
std::string keyOf(const TextRequest& r, double scale) {
  std::string key;
  key.reserve(96);
  for (auto& run : *r.runs) {
    // The length goes before the text so that run borders count: "ab" + "c" and "a" + "bc" get
    // different keys.
    appendRaw(key, run.text.size());
    key += run.text;
    char flags =
        char((run.font ? 1 : 0) | (run.color ? 2 : 0) | (run.strikethrough ? 4 : 0) | (run.link ? 8 : 0) |
             (run.underline ? 16 : 0) | (run.italic ? 32 : 0) | (run.monospaced ? 64 : 0));
    key += flags;
    // Zero means no weight of its own, so real weights are shifted up by one.
    key += char(run.weight ? 1 + int(*run.weight) : 0);
    if (run.font) {
      appendRaw(key, run.font->size);
      key += char(run.font->weight);
      key += char(run.font->design);
    }
    // The resolved colour is stored, not the appearance, so text without run colours shares one
    // layout between light and dark.
    if (run.color) appendRaw(key, run.color->resolve(r.appearance));
  }
  key += '|';
  appendRaw(key, r.minimumScaleFactor);
  appendRaw(key, r.font.size);
  // An absent width is written as -1 to set it apart from a real width.
  appendRaw(key, r.width ? *r.width : -1.0);
  appendRaw(key, r.lineLimit.value_or(0));
  appendRaw(key, scale);
  key += char(r.font.weight);
  key += char(r.font.design);
  key += char(r.truncation);
  key += char(r.alignment);
  key += char(r.strikethrough);
  key += char(r.underline);
  key += char(r.symbolFont);
  return key;
}

}  // namespace

// Holds the Pango objects, the cache and the pass counter behind the entries' lastUse. Each cache
// entry owns one reference to its layout, which must be released by hand when the entry goes.
// Nothing here locks, so calls must not overlap between threads.
struct TextEngine::Impl {
  PangoFontMap* fontMap = nullptr;
  PangoContext* context = nullptr;
  std::unordered_map<std::string, TextLayout> cache;
  std::uint64_t pass = 1;

  Impl() {
    fontMap = pango_cairo_font_map_new();
    context = pango_font_map_create_context(fontMap);
    pango_cairo_context_set_resolution(context, 72);
    auto* options = cairo_font_options_create();
    // Without metric hinting, glyph advances are not rounded to whole pixels, so widths follow the
    // font size smoothly when text is scaled.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
  }
  ~Impl() {
    clear();
    g_object_unref(context);
    g_object_unref(fontMap);
  }
  // TextLayout has no destructor that releases its layout, so each is unreferenced before the map
  // is emptied. References handed out earlier are dead afterwards.
  void clear() {
    for (auto& [k, v] : cache) g_object_unref(v.layout);
    cache.clear();
  }

  // Makes a new layout, whose one reference belongs to the caller. The runs are joined into one
  // text, and each run's style becomes attributes over its byte range. Without a width the text
  // keeps its natural lines.
  PangoLayout* build(const TextRequest& r, double scale, std::optional<double> width, bool ellipsize,
                     bool keepTokens = false) {
    auto* layout = pango_layout_new(context);
    std::string text;
    auto* attrs = pango_attr_list_new();
    for (auto& run : *r.runs) {
      auto start = guint(text.size());
      text += run.text;
      auto end = guint(text.size());
      if (run.font) {
        auto* d = describe(*run.font, scale, false);
        auto* a = pango_attr_font_desc_new(d);
        a->start_index = start;
        a->end_index = end;
        // The list takes ownership of the attribute, while the attribute made its own copy of the
        // description, which is why only the description is freed.
        pango_attr_list_insert(attrs, a);
        pango_font_description_free(d);
      }
      if (run.color) {
        auto c = run.color->resolve(r.appearance);
        auto* a = pango_attr_foreground_new(channel(c.r), channel(c.g), channel(c.b));
        a->start_index = start;
        a->end_index = end;
        pango_attr_list_insert(attrs, a);
        auto* al = pango_attr_foreground_alpha_new(channel(c.a));
        al->start_index = start;
        al->end_index = end;
        pango_attr_list_insert(attrs, al);
      }
      if (run.strikethrough || r.strikethrough) {
        auto* a = pango_attr_strikethrough_new(TRUE);
        a->start_index = start;
        a->end_index = end;
        pango_attr_list_insert(attrs, a);
      }
      if (run.link || run.underline || r.underline) {
        auto* a = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
        a->start_index = start;
        a->end_index = end;
        pango_attr_list_insert(attrs, a);
      }
      // Changes of the font that keep its size: inserted after the run's own font so they win over it.
      auto insert = [&](PangoAttribute* a) {
        a->start_index = start;
        a->end_index = end;
        pango_attr_list_insert(attrs, a);
      };
      if (run.weight) insert(pango_attr_weight_new(PangoWeight(pangoWeight(*run.weight))));
      if (run.italic) insert(pango_attr_style_new(PANGO_STYLE_ITALIC));
      if (run.monospaced) insert(pango_attr_family_new("JetBrains Mono"));
      if (run.monospaced || (run.font && run.font->design == FontDesign::monospaced)) insert(codeFeatures());
    }
    // Code reads character by character: "==" and "--" stay two glyphs each.
    if (r.font.design == FontDesign::monospaced && !r.symbolFont) {
      auto* a = codeFeatures();
      a->start_index = 0;
      a->end_index = guint(text.size());
      pango_attr_list_insert(attrs, a);
    }
    // Runs after the loop because a word may span runs: "src/" followed by "main.cpp" has to be
    // marked as one.
    if (keepTokens) keepTokensWhole(text, attrs);
    auto* d = describe(r.font, scale, r.symbolFont);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    pango_layout_set_text(layout, text.data(), int(text.size()));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    pango_layout_set_alignment(layout, r.alignment == TextAlignment::center     ? PANGO_ALIGN_CENTER
                                       : r.alignment == TextAlignment::trailing ? PANGO_ALIGN_RIGHT
                                                                                : PANGO_ALIGN_LEFT);
    if (width) {
      // Pango reads a width of -1 as no limit, so a negative width is raised to zero.
      pango_layout_set_width(layout, int(std::max(0.0, *width) * PANGO_SCALE));
      pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
      if (ellipsize && r.lineLimit) {
        pango_layout_set_ellipsize(layout, r.truncation == Truncation::middle ? PANGO_ELLIPSIZE_MIDDLE
                                           : r.truncation == Truncation::head ? PANGO_ELLIPSIZE_START
                                                                              : PANGO_ELLIPSIZE_END);
        // A negative height counts lines per paragraph instead of units: a limit of 3 is passed as
        // -3.
        pango_layout_set_height(layout, -std::max(1, *r.lineLimit));
        // The count applies to each paragraph, so a limit of one also needs line breaks in the
        // text to stop starting new paragraphs.
        if (*r.lineLimit == 1) pango_layout_set_single_paragraph_mode(layout, TRUE);
      }
    } else if (r.lineLimit && *r.lineLimit == 1) {
      pango_layout_set_single_paragraph_mode(layout, TRUE);
    }
    return layout;
  }

  // Uses the logical box, which includes line height and spaces, not the ink. Rounding up keeps
  // the last glyph inside: 100.2 becomes 101.
  static Size measure(PangoLayout* layout, int* lines = nullptr) {
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    if (lines) *lines = pango_layout_get_line_count(layout);
    return {std::ceil(double(logical.width) / PANGO_SCALE), std::ceil(double(logical.height) / PANGO_SCALE)};
  }
};

TextEngine::TextEngine() : impl_(std::make_shared<Impl>()) {}

TextEngine& TextEngine::shared() {
  static TextEngine engine;
  return engine;
}

void TextEngine::clear() {
  impl_->clear();
}
std::size_t TextEngine::cachedCount() const {
  return impl_->cache.size();
}

void TextEngine::beginPass(std::size_t keep) {
  // Several windows each start passes: what one of them still shows was used within the last few.
  constexpr std::uint64_t recent = 4;
  // If the counter becomes 10, layouts last used in passes 6 to 9 stay and that of pass 5 may go.
  // The counter advances even when the cache is small and the next line returns.
  auto oldest = ++impl_->pass > recent ? impl_->pass - recent : 0;
  if (impl_->cache.size() <= keep) return;
  std::erase_if(impl_->cache, [oldest](auto& entry) {
    if (entry.second.lastUse >= oldest) return false;
    g_object_unref(entry.second.layout);
    return true;
  });
}

// A hit only refreshes lastUse. A miss builds at natural width first, then again with wrapping if
// that is too wide, and stores the result.
const TextLayout& TextEngine::layout(const TextRequest& r) {
  auto key = keyOf(r, 1.0);
  if (auto it = impl_->cache.find(key); it != impl_->cache.end()) {
    it->second.lastUse = impl_->pass;
    return it->second;
  }
  // A hard bound for a single pass that shapes without end.
  if (impl_->cache.size() > 20000) impl_->clear();

  TextLayout out;
  double scale = 1;
  // Natural size first: many texts fit as they are.
  auto* natural = impl_->build(r, 1, std::nullopt, false);
  int naturalLines = 0;
  auto naturalSize = Impl::measure(natural, &naturalLines);
  PangoLayout* chosen = natural;
  if (r.width && naturalSize.width > *r.width + 0.01) {
    bool oneLine = r.lineLimit && *r.lineLimit == 1;
    if (oneLine && r.minimumScaleFactor < 1 && naturalSize.width > 0) {
      // Shrinks just enough, but not below the minimum: at natural width 200 and width 150 the
      // ratio is 0.75; with a minimum of 0.8 the scale stays 0.8 and the rest is cut by the
      // ellipsis.
      scale = std::max(r.minimumScaleFactor, *r.width / naturalSize.width);
      g_object_unref(natural);
      natural = impl_->build(r, scale, std::nullopt, false);
    }
    auto* wrapped = impl_->build(r, scale, r.width, true, true);
    // A token wider than the whole line breaks after all, rather than running past the edge.
    if (Impl::measure(wrapped).width > *r.width + 0.01) {
      g_object_unref(wrapped);
      wrapped = impl_->build(r, scale, r.width, true);
    }
    g_object_unref(natural);
    chosen = wrapped;
    out.truncated = pango_layout_is_ellipsized(wrapped);
  }
  out.layout = chosen;
  out.size = Impl::measure(chosen);
  if (r.width) out.size.width = std::min(out.size.width, std::ceil(*r.width));
  out.baseline = double(pango_layout_get_baseline(chosen)) / PANGO_SCALE;
  out.lastUse = impl_->pass;
  // The entry takes over the reference to the chosen layout, so it is not released here.
  return impl_->cache.emplace(std::move(key), out).first->second;
}

// Pango's `trailing` is dropped, so the answer is the start of the character hit, whichever half
// was touched. A point outside the text gives nullopt.
std::optional<int> TextEngine::indexAt(const TextLayout& layout, Point local) const {
  int index = 0, trailing = 0;
  if (!pango_layout_xy_to_index(layout.layout, int(local.x * PANGO_SCALE), int(local.y * PANGO_SCALE), &index,
                                &trailing))
    return std::nullopt;
  return index;
}

double TextEngine::xOfIndex(const TextLayout& layout, int byteIndex) const {
  PangoRectangle pos;
  pango_layout_index_to_pos(layout.layout, byteIndex, &pos);
  return double(pos.x) / PANGO_SCALE;
}

Rect TextEngine::caretAt(const TextLayout& layout, int byteIndex) const {
  PangoRectangle pos;
  pango_layout_index_to_pos(layout.layout, byteIndex, &pos);
  return {double(pos.x) / PANGO_SCALE, double(pos.y) / PANGO_SCALE, 1, double(pos.height) / PANGO_SCALE};
}

}  // namespace quarro::platform::ui
