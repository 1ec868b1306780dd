// Reading a logo: strict XML through pugixml (no entity but the five predefined and character references, no
// DOCTYPE processing, nothing loaded), then each element's style state and shape in document order.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <string>

#include <pugixml.hpp>
#include "quarro/platform/foundation/Hex.hpp"
#include "quarro/platform/foundation/Utf8.hpp"

#include "design/VectorMark.hpp"
#include "design/VectorSyntax.hpp"

namespace quarro::app {

using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::Rgba;

namespace {

using Attributes = std::map<std::string, std::string>;

// The style state of one element, inherited by its children.
struct Inherited {
  // Opaque black is SVG's default fill. An empty value means paint nothing, so the element adds no
  // shape.
  std::optional<Rgba> fill = Rgba{0, 0, 0, 1};
  // The product of the opacities from the root down; each factor is clamped to 0..1, so the
  // product stays in that range.
  double opacity = 1;
  bool evenOdd = false;
  // Takes the element's own coordinates straight to view-box ones, since the ancestors' transforms
  // are already included.
  Affine transform;
};

std::string lowered(std::string_view s) {
  return lowerAscii(s);
}

// Attribute values are trimmed of spaces and tabs only.
std::string_view trimmed(std::string_view s) {
  return trimmedOf(s, " \t");
}

// Character data as written, with its references resolved. Only the five predefined entities and character
// references exist here: any other reference (one a DOCTYPE might declare) makes the document ill-formed.
std::optional<std::string> resolvedText(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '&') {
      out += raw[i];
      continue;
    }
    // The name is what lies between '&' and ';', and the index then jumps to the ';' so the loop
    // goes on after it. "&#x41;" gives the name "#x41", the digits "41", the code 65 and so "A".
    auto end = raw.find(';', i);
    if (end == std::string_view::npos) return std::nullopt;
    auto name = raw.substr(i + 1, end - i - 1);
    i = end;
    static const std::pair<std::string_view, char> predefined[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    auto known = std::ranges::find(predefined, name, &std::pair<std::string_view, char>::first);
    if (known != std::end(predefined)) {
      out += known->second;
      continue;
    }
    if (name.size() < 2 || name[0] != '#') return std::nullopt;
    bool hex = name[1] == 'x';
    auto digits = name.substr(hex ? 2 : 1);
    std::uint32_t code = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
    // from_chars stops at the first character it can't use, so the end must be checked too: "12z"
    // is refused, as are no digits and a code beyond 32 bits.
    if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
    // These are the characters XML 1.0 allows. Zero, most control characters and surrogates are
    // refused even when written as references.
    bool legal = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                 (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
    if (!legal) return std::nullopt;
    platform::foundation::appendUtf8(out, char32_t(code));
  }
  return out;
}

// Names lower-cased, then the declarations of "style" over the attributes of the same name.
std::optional<Attributes> flattened(const pugi::xml_node& element) {
  Attributes out;
  std::map<std::string_view, bool> seen;
  for (auto attribute : element.attributes()) {
    // Compares names as written, since XML is case-sensitive: "fill" and "Fill" both pass here,
    // and the later one wins in the lower-cased map.
    if (!seen.emplace(attribute.name(), true).second) return std::nullopt;  // duplicate: not well-formed
    auto value = resolvedText(attribute.value());
    if (!value) return std::nullopt;
    out[lowered(attribute.name())] = std::move(*value);
  }
  if (auto style = out.find("style"); style != out.end()) {
    std::string_view rest = style->second;
    // Collected first and stored after the walk, because the text being walked lives in the map: a
    // declaration itself named "style" would overwrite it midway.
    std::vector<std::pair<std::string, std::string>> declarations;
    while (!rest.empty()) {
      auto end = rest.find(';');
      auto piece = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
      auto colon = piece.find(':');
      // A piece without a name or a value is skipped, so doubled or trailing semicolons do no
      // harm.
      if (piece.empty() || colon == std::string_view::npos || colon == 0 || colon + 1 == piece.size())
        continue;
      declarations.emplace_back(lowered(trimmed(piece.substr(0, colon))),
                                std::string(trimmed(piece.substr(colon + 1))));
    }
    for (auto& [name, value] : declarations) out[name] = value;
  }
  return out;
}

// An empty result means no paint. Colour words and forms not handled here give black instead of
// refusing the logo.
std::optional<Rgba> parseColour(std::string_view value, const std::optional<Rgba>& inherited) {
  const Rgba black{0, 0, 0, 1};
  auto v = lowered(trimmed(value));
  if (v == "none" || v == "transparent") return std::nullopt;
  if (v == "currentcolor" || v == "inherit") return inherited;
  if (v == "white") return Rgba{1, 1, 1, 1};
  if (v == "black" || v.empty() || v[0] != '#') return black;
  std::string hex = v.substr(1);
  if (hex.size() == 3 || hex.size() == 4) {
    std::string doubled;
    // Each short digit is doubled: "1af" becomes "11aaff".
    for (char c : hex) doubled += {c, c};
    hex = doubled;
  }
  if (hex.size() != 6 && hex.size() != 8) return black;
  double channels[4] = {0, 0, 0, 1};
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int high = platform::foundation::hexDigitValue(hex[i]),
        low = platform::foundation::hexDigitValue(hex[i + 1]);
    if (high < 0 || low < 0) return black;
    // Pairs fill red, green, blue and then alpha, so six digits leave alpha at 1. "80" gives 128 /
    // 255, about 0.502.
    channels[i / 2] = (high * 16 + low) / 255.0;
  }
  return Rgba{channels[0], channels[1], channels[2], channels[3]};
}

// A decimal number written in full, or nothing.
std::optional<double> wholeNumber(std::string_view text) {
  // from_chars takes no leading plus, so one is dropped. With a second sign after it, as in "+-1",
  // it stays and the number is refused.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Starts from a copy of the parent's state, so whatever the element doesn't set is inherited.
Inherited resolve(const Attributes& a, const Inherited& parent) {
  Inherited state = parent;
  if (auto it = a.find("fill"); it != a.end()) state.fill = parseColour(it->second, parent.fill);
  if (auto it = a.find("fill-rule"); it != a.end()) state.evenOdd = lowered(trimmed(it->second)) == "evenodd";
  // Both attributes multiply into the same value: 0.5 and 0.5 under a parent at 0.5 give 0.125.
  // Text that is not a plain number changes nothing.
  for (auto key : {"opacity", "fill-opacity"}) {
    auto it = a.find(key);
    if (it == a.end()) continue;
    // from_chars also reads "nan", which clamp would let through into the product, so it counts as
    // 1.
    if (auto factor = wholeNumber(it->second))
      state.opacity *= std::isnan(*factor) ? 1 : std::clamp(*factor, 0.0, 1.0);
  }
  // The element's own transform applies first and its ancestors' after it; the other order would
  // move nested shapes to the wrong place.
  if (auto it = a.find("transform"); it != a.end())
    state.transform = TransformList::parse(it->second).then(parent.transform);
  return state;
}

// The first number of an attribute, when it is there and has one.
std::optional<double> firstNumber(const Attributes& a, const std::string& key) {
  auto it = a.find(key);
  if (it == a.end()) return std::nullopt;
  auto numbers = PathData::numbers(it->second);
  if (numbers.empty()) return std::nullopt;
  return numbers.front();
}

// Looks up "viewbox" because attribute names are lower-cased by now. Without four numbers of
// positive size, width and height give a box at the origin.
std::optional<Rect> box(const Attributes& a) {
  if (auto it = a.find("viewbox"); it != a.end()) {
    auto n = PathData::numbers(it->second);
    if (n.size() == 4 && n[2] > 0 && n[3] > 0) return Rect{n[0], n[1], n[2], n[3]};
  }
  double width = firstNumber(a, "width").value_or(0), height = firstNumber(a, "height").value_or(0);
  if (width > 0 && height > 0) return Rect{0, 0, width, height};
  return std::nullopt;
}

std::optional<VectorPath> rect(const Attributes& a) {
  if (!a.contains("height")) return std::nullopt;
  double width = firstNumber(a, "width").value_or(0), height = firstNumber(a, "height").value_or(0);
  // Written as negated comparisons so that NaN is refused as well.
  if (!(width > 0) || !(height > 0)) return std::nullopt;
  Rect r{firstNumber(a, "x").value_or(0), firstNumber(a, "y").value_or(0), width, height};
  double rx = firstNumber(a, "rx").value_or(0), ry = firstNumber(a, "ry").value_or(0);
  VectorPath path;
  if (rx > 0 || ry > 0) {
    // A single given radius serves both axes. Each is then held to half its side: a width of 10
    // with an rx of 8 gives corners 5 wide.
    if (rx == 0) rx = ry;
    if (ry == 0) ry = rx;
    // A negative corner next to a positive one draws as a square corner.
    double cw = std::max(0.0, std::min(width / 2, rx)), ch = std::max(0.0, std::min(height / 2, ry));
    if (cw > 0 && ch > 0) {
      path.addRoundedRect(r, cw, ch);
      return path;
    }
  }
  path.addRect(r);
  return path;
}

std::optional<VectorPath> ellipse(const Attributes& a, bool circle) {
  double cx = firstNumber(a, "cx").value_or(0), cy = firstNumber(a, "cy").value_or(0);
  double rx = 0, ry = 0;
  if (circle) {
    auto r = firstNumber(a, "r");
    if (!r) return std::nullopt;
    rx = ry = *r;
  } else {
    auto y = firstNumber(a, "ry");
    if (!y) return std::nullopt;
    ry = *y;
    rx = firstNumber(a, "rx").value_or(0);
  }
  if (!(rx > 0) || !(ry > 0)) return std::nullopt;
  VectorPath path;
  // The bounds around the centre: cx 10 and rx 4 give x 6 and width 8.
  path.addEllipse({cx - rx, cy - ry, 2 * rx, 2 * ry});
  return path;
}

std::optional<VectorPath> polygon(const Attributes& a, bool closed) {
  auto it = a.find("points");
  if (it == a.end()) return std::nullopt;
  auto n = PathData::numbers(it->second);
  // Two points are the least accepted. A leftover coordinate without a partner is dropped by the
  // loop below.
  if (n.size() < 4) return std::nullopt;
  VectorPath path;
  path.moveTo({n[0], n[1]});
  for (std::size_t i = 2; i + 1 < n.size(); i += 2) path.lineTo({n[i], n[i + 1]});
  if (closed) path.close();
  return path;
}

// Unpainted shapes, and those whose mapped points are not finite, are left out without refusing
// the logo; parse() refuses it only if no shape remains.
void add(std::vector<VectorMark::Shape>& shapes, const VectorPath& path, const Inherited& state) {
  if (!state.fill || !(state.opacity > 0)) return;
  auto mapped = path.transformed(state.transform);
  if (!mapped) return;
  Rgba colour = *state.fill;
  // The colour's own alpha is kept as a factor: 0.5 at an opacity of 0.5 is stored as 0.25.
  if (state.opacity < 1) colour.a *= state.opacity;
  shapes.push_back({std::move(*mapped), colour, state.evenOdd});
}

// Collects the view box and shapes during one walk of the tree. They are usable only after run()
// returns true, since a refusal can leave them half filled. The limits are held by reference and
// must outlive the reader.
struct Reader {
  const VectorMark::Limits& limits;
  std::optional<Rect> viewBox;
  std::vector<VectorMark::Shape> shapes;
  std::size_t elements = 0;

  // One element's start: its state (pushed whatever its name) and its shape. False refuses the document.
  bool start(const pugi::xml_node& element, const Inherited& parent, Inherited& state) {
    // Counts elements of unknown names too, so this bounds the whole walk and not just the shapes.
    if (++elements > limits.maxElements) return false;
    auto attributes = flattened(element);
    if (!attributes) return false;
    // Measures the resolved value, including one set through "style", before any path is parsed
    // from it.
    for (auto key : {"d", "points"})
      if (auto it = attributes->find(key);
          it != attributes->end() && it->second.size() > limits.maxPathLength)
        return false;
    state = resolve(*attributes, parent);
    auto name = lowered(element.name());
    std::optional<VectorPath> path;
    if (name == "svg") {
      // The first svg element to give a box decides; a nested one can't replace it.
      if (!viewBox) viewBox = box(*attributes);
    } else if (name == "path") {
      if (auto it = attributes->find("d"); it != attributes->end()) path = PathData::parse(it->second);
    } else if (name == "rect") {
      path = rect(*attributes);
    } else if (name == "circle" || name == "ellipse") {
      path = ellipse(*attributes, name == "circle");
    } else if (name == "polygon" || name == "polyline") {
      path = polygon(*attributes, name == "polygon");
    }
    if (path) add(shapes, *path, state);
    return true;
  }

  // Character data between elements must hold only well-formed references.
  static bool wellFormedText(const pugi::xml_node& node) {
    // CDATA passes unchecked because an ampersand is plain text there.
    return node.type() != pugi::node_pcdata || resolvedText(node.value()).has_value();
  }

  bool run(const pugi::xml_node& root) {
    // One level of the walk: the next sibling to visit, and the state of the parent they share.
    struct Open {
      pugi::xml_node next;
      Inherited state;
    };
    Inherited rootState;
    if (!start(root, Inherited{}, rootState)) return false;
    // Depth-first in document order without recursion: nesting is bounded by the element limit alone.
    std::vector<Open> open{{root.first_child(), rootState}};
    while (!open.empty()) {
      auto node = open.back().next;
      if (!node) {
        open.pop_back();
        continue;
      }
      // Advanced before the child level is pushed, so the walk resumes after this node once that
      // level is popped, and no reference into the vector is needed after it grows.
      open.back().next = node.next_sibling();
      if (!wellFormedText(node)) return false;
      if (node.type() != pugi::node_element) continue;
      Inherited parent = open.back().state, state;
      if (!start(node, parent, state)) return false;
      open.push_back({node.first_child(), state});
    }
    return true;
  }
};

}  // namespace

std::optional<VectorMark::Document> VectorMark::parse(std::string_view bytes, const Limits& limits) {
  // Checked before parsing, so an oversized input costs no parsing work or memory.
  if (bytes.size() > limits.maxBytes) return std::nullopt;
  // No parse_escapes: references are resolved (and checked) above; a fragment keeps stray top-level text so
  // it can be refused.
  unsigned options = pugi::parse_cdata | pugi::parse_wconv_attribute | pugi::parse_eol |
                     pugi::parse_fragment | pugi::parse_declaration;
  pugi::xml_document xml;
  if (!xml.load_buffer(bytes.data(), bytes.size(), options, pugi::encoding_auto)) return std::nullopt;
  pugi::xml_node root;
  for (auto node : xml.children()) {
    // Comments, processing instructions, a DOCTYPE and blank text give no nodes under these
    // options, so what is left besides the declaration must be the single root.
    if (node.type() == pugi::node_declaration) continue;
    if (node.type() != pugi::node_element || root) return std::nullopt;  // text or a second root element
    root = node;
  }
  if (!root) return std::nullopt;
  Reader reader{limits, {}, {}, 0};
  if (!reader.run(root) || !reader.viewBox || reader.shapes.empty()) return std::nullopt;
  return Document{*reader.viewBox, std::move(reader.shapes)};
}

std::optional<VectorMark::Document> VectorMark::parse(std::string_view bytes) {
  return parse(bytes, Limits{});
}

}  // namespace quarro::app
