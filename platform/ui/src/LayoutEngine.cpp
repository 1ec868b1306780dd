// The layout rules: stacks share space by priority and flexibility, frames and padding adjust the offer,
// text wraps and truncates to the width offered, grids fit adaptive columns.
#include "LayoutEngine.hpp"

#include "AxisGeometry.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quarro::platform::ui {

namespace {

// An open offer stays open, and a finite one doesn't fall below 0: 20 less 32 gives 0.
std::optional<double> shrink(std::optional<double> v, double by) {
  if (!v) return v;
  return std::max(0.0, *v - by);
}

// The lower bound is applied last, so it wins when the bounds conflict: 5 with a minimum of 10 and
// a maximum of 8 gives 10.
double clampTo(double v, std::optional<double> lo, std::optional<double> hi) {
  if (hi) v = std::min(v, *hi);
  if (lo) v = std::max(v, *lo);
  return v;
}

// One axis of a flexible frame: the offer the child gets, and the size the frame takes.
std::optional<double> flexProposal(std::optional<double> p, std::optional<double> mn,
                                   std::optional<double> ideal, std::optional<double> mx) {
  // Without an offer the child gets the ideal length as it stands, or no offer if there is none.
  if (!p) return ideal;
  return clampTo(*p, mn, mx);
}
double flexResult(std::optional<double> p, double c, std::optional<double> mn, std::optional<double> ideal,
                  std::optional<double> mx) {
  // With no offer the frame takes its ideal length, or else the child's, within the bounds.
  if (!p) return ideal ? clampTo(*ideal, mn, mx) : clampTo(c, mn, mx);
  // With both bounds the frame follows the offer and ignores the child's size.
  if (mn && mx) return clampTo(*p, mn, mx);
  // With only a maximum the frame grows to the offer but not below the child: a child of 50, an
  // offer of 200 and a maximum of 120 give 120; an offer of 30 gives 50.
  if (mx) return std::min(*mx, std::max(c, *p));
  // With only a minimum the frame keeps to the child's size, cut to the offer: with a minimum of
  // 80, a child of 50 gives 80, and a child of 150 offered 100 gives 100.
  if (mn) return std::max(*mn, std::min(c, *p));
  return c;
}

// A picker takes the width it is offered (a frame's, a form's column), its face getting what the label
// leaves; a toggle's switch keeps its own size.
ProposedSize faceProposal(const Element& control, std::optional<double> width, double labelAndGap) {
  if (control.kind != NodeKind::picker || !width || !std::isfinite(*width)) return {};
  return {std::max(0.0, *width - labelAndGap), std::nullopt};
}

// Looks through nested image modes to the image they apply to; null when the chain ends in
// anything else.
const Element* imageUnder(const Element& e) {
  const Element* cur = &e;
  while (cur && cur->kind == NodeKind::imageMode) cur = cur->child(0);
  return cur && cur->kind == NodeKind::image ? cur : nullptr;
}

// Lets a custom layout measure and place elements through the engine, and so through its size
// cache. It holds plain pointers and is created anew for each measuring or placing call.
struct SubviewProxy final : LayoutSubview {
  LayoutEngine* engine;
  Element* element;
  SubviewProxy(LayoutEngine* en, Element* el) : engine(en), element(el) {}
  Size sizeThatFits(ProposedSize p) const override { return engine->sizeThatFits(*element, p); }
  void place(Point at, ProposedSize p) const override {
    // The layout gives only a position and a proposal; the frame's size is whatever the element
    // answers to that proposal, with at as its top left corner.
    auto s = engine->sizeThatFits(*element, p);
    engine->place(*element, {at.x, at.y, s.width, s.height});
  }
  double priority() const override { return layoutPriorityOf(*element); }
};

}  // namespace

// Used in two places: compute sizes such an element as its first child when it has no case of its
// own, and layoutPriorityOf looks through it. Adding a kind here can change both.
bool isTransparent(NodeKind k) {
  switch (k) {
    case NodeKind::clip:
    case NodeKind::contentShape:
    case NodeKind::opacity:
    case NodeKind::scale:
    case NodeKind::rotation:
    case NodeKind::environment:
    case NodeKind::help:
    case NodeKind::hover:
    case NodeKind::tap:
    case NodeKind::focus:
    case NodeKind::submit:
    case NodeKind::exitCommand:
    case NodeKind::rawInput:
    case NodeKind::accessibility:
    case NodeKind::identity:
    case NodeKind::appear:
    case NodeKind::change:
    case NodeKind::task:
    case NodeKind::receive:
    case NodeKind::scrollIndicators:
    case NodeKind::refreshable:
    case NodeKind::presentation:
    case NodeKind::hitTesting:
    case NodeKind::priority:
    case NodeKind::button:
    case NodeKind::menu:
    case NodeKind::component:
    case NodeKind::environmentReader:
      return true;
    default:
      return false;
  }
}

// Follows first children until it meets a priority or an element that isn't transparent. A
// priority inside a button still counts for the stack around it, while one inside padding does not
// and gives 0.
double layoutPriorityOf(const Element& e) {
  const Element* cur = &e;
  while (cur) {
    if (cur->kind == NodeKind::priority) return cur->data<NumberData>().value;
    if (!isTransparent(cur->kind)) return 0;
    cur = cur->child(0);
  }
  return 0;
}

TextRequest LayoutEngine::textRequest(const Element& e, std::optional<double> width) {
  TextRequest r;
  // Points into the element instead of copying, so the request must not outlive the element's text
  // data.
  r.runs = &e.data<TextData>().runs;
  r.font = e.env->font;
  // An infinite width is left out like a missing one, so the text is not given a width to wrap at.
  if (width && std::isfinite(*width)) r.width = *width;
  r.lineLimit = e.env->lineLimit;
  r.truncation = e.env->truncation;
  r.alignment = e.env->textAlignment;
  r.minimumScaleFactor = e.env->minimumScaleFactor;
  r.strikethrough = e.env->strikethrough;
  r.underline = e.env->underline;
  r.appearance = e.env->appearance;
  return r;
}

// Clears the whole subtree, since a container's cached size was derived from the sizes of those
// below it.
void LayoutEngine::clearCaches(Element& e) {
  e.sizes.clear();
  for (auto& c : e.children) clearCaches(*c);
}

ProposedSize LayoutEngine::fixedSizeProposal(Element& e, ProposedSize p) {
  auto& d = e.data<FixedSizeData>();
  // Leaving a fixed axis without an offer lets the child take its ideal length there.
  ProposedSize ideal{d.horizontal ? std::nullopt : p.width, d.vertical ? std::nullopt : p.height};
  if (!d.upToOffer || !e.child(0)) return ideal;
  auto s = sizeThatFits(*e.child(0), ideal);
  auto over = [](std::optional<double> offer, double size) {
    // The small slack keeps a rounding difference from counting as overflow.
    return offer && std::isfinite(*offer) && size > *offer + 1e-9;
  };
  // With upToOffer the real offer comes back only on an axis where the ideal is too long: an ideal
  // width of 300 against 200 is measured again at 200, while 150 stays unrestricted.
  return {d.horizontal && !over(p.width, s.width) ? std::nullopt : p.width,
          d.vertical && !over(p.height, s.height) ? std::nullopt : p.height};
}

// Each distinct proposal is computed once per element and kept until clearCaches. The list is
// searched in order, which suits the few proposals an element sees in one layout.
Size LayoutEngine::sizeThatFits(Element& e, ProposedSize p) {
  for (auto& [prop, size] : e.sizes)
    if (prop == p) return size;
  auto s = compute(e, p);
  e.sizes.emplace_back(p, s);
  return s;
}

Size LayoutEngine::imageSize(Element& e, ProposedSize) {
  auto& d = e.data<ImageData>();
  // One bitmap pixel counts as one layout unit, whatever the offer; fitting and filling are worked
  // out in the imageMode case.
  if (d.bitmap) return {double(d.bitmap->width), double(d.bitmap->height)};
  if (!d.systemName.empty()) {
    auto glyph = symbolGlyph(d.systemName);
    // A symbol is measured as text in the symbol font; an unknown name takes no space.
    if (!glyph) return {};
    std::vector<TextRun> runs{TextRun{*glyph}};
    TextRequest r;
    r.runs = &runs;
    r.font = e.env->font;
    r.symbolFont = true;
    return TextEngine::shared().layout(r).size;
  }
  return {};
}

std::optional<double> LayoutEngine::baselineWithin(Element& child, Size size) {
  // firstBaseline reads frames, so the child has to be placed first. Placing it at the origin
  // makes the answer a distance from its own top; this frame is provisional and the final
  // placement replaces it.
  place(child, {0, 0, size.width, size.height});
  return firstBaseline(child);
}

Size LayoutEngine::compute(Element& e, ProposedSize p) {
  auto passthrough = [&](std::size_t i = 0) { return e.child(i) ? sizeThatFits(*e.child(i), p) : Size{}; };
  auto passthrough_with = [&](ProposedSize q) { return e.child(0) ? sizeThatFits(*e.child(0), q) : Size{}; };
  switch (e.kind) {
    case NodeKind::empty:
    case NodeKind::group:
      return {};
    case NodeKind::text:
      return TextEngine::shared().layout(textRequest(e, p.width)).size;
    case NodeKind::image:
      if (!e.children.empty()) return passthrough();
      return imageSize(e, p);
    case NodeKind::shape:
    case NodeKind::video:
      // An axis without an offer becomes 10, as these have no size of their own.
      return p.replacingUnspecified(10);
    case NodeKind::hstack:
    case NodeKind::vstack:
      return stackSize(e, p, nullptr);
    case NodeKind::zstack: {
      Size s;
      // Each child gets the full offer, and the result is the largest width and the largest
      // height, which may come from different children.
      for (auto& c : e.children) {
        auto cs = sizeThatFits(*c, p);
        s = {std::max(s.width, cs.width), std::max(s.height, cs.height)};
      }
      return s;
    }
    case NodeKind::spacer: {
      double mn = e.data<SpacerData>().minLength.value_or(0);
      // Outside a stack a spacer fills both axes. Inside one it stretches along the stack and
      // takes 0 across, so it doesn't make the stack thicker.
      if (!e.stackAxis) return {std::max(mn, p.width.value_or(mn)), std::max(mn, p.height.value_or(mn))};
      auto main = along(p, *e.stackAxis);
      return makeSize(*e.stackAxis, std::max(mn, main.value_or(mn)), 0);
    }
    case NodeKind::divider:
      // In a horizontal stack the line stands upright, 1 wide. Anywhere else, also outside a
      // stack, it lies flat and is 1 high.
      if (e.stackAxis == Axis::horizontal) return {1, p.height.value_or(0)};
      return {p.width.value_or(0), 1};
    case NodeKind::textField: {
      auto& d = e.data<TextFieldData>();
      // Measures fixed sample letters, so the height depends on the font alone and an empty field
      // is as tall as a filled one.
      std::vector<TextRun> probe{TextRun{"Ag"}};
      TextRequest r;
      r.runs = &probe;
      r.font = e.env->font;
      double line = TextEngine::shared().layout(r).size.height;
      if (d.multiline) return {p.width.value_or(120), std::max(line, p.height.value_or(60))};
      return {p.width.value_or(120), line};
    }
    case NodeKind::toggle:
    case NodeKind::picker: {
      // A styled control has a single view in child 0 that stands for all of it, so there is no
      // label and face to add up.
      if (e.styled) return passthrough();
      // child 0 is the label text, child 1 the control face (both built at resolve)
      auto label = e.child(0) ? sizeThatFits(*e.child(0), {}) : Size{};
      // The gap exists only beside a visible label. A label of 40 in a picker offered 200 leaves
      // the face 200 - 48 = 152.
      double gap = label.width > 0 ? 8 : 0;
      auto face =
          e.child(1) ? sizeThatFits(*e.child(1), faceProposal(e, p.width, label.width + gap)) : Size{};
      return {label.width + gap + face.width, std::max(label.height, face.height)};
    }
    case NodeKind::progress: {
      auto& progress = e.data<ProgressData>();
      if (progress.value || progress.style == ProgressStyle::linear) return {p.width.value_or(120), 6};
      double d = e.env->controlSize == ControlSize::small ? 16 : 32;
      return {d, d};
    }
    case NodeKind::scroll: {
      auto axis = e.data<ScrollData>().axis;
      // The content is measured without a limit along the scrolling axis, so it reports its full
      // length; across it, the offer applies.
      auto c = e.child(0) ? sizeThatFits(*e.child(0), make(axis, std::nullopt, across(p, axis))) : Size{};
      // A finite offer is filled whatever the content's size; otherwise the content decides.
      return {p.width && std::isfinite(*p.width) ? *p.width : c.width,
              p.height && std::isfinite(*p.height) ? *p.height : c.height};
    }
    case NodeKind::grid:
      return gridSize(e, p, nullptr);
    case NodeKind::lazyRows: {
      measureRows(e, p.width);
      // The last row's top already includes the rows and gaps before it, so adding its height
      // gives the total.
      double height = e.rowTops.empty() ? 0 : e.rowTops.back() + e.rowHeights.back();
      return {p.width && std::isfinite(*p.width) ? *p.width : e.rowsWidth, height};
    }
    case NodeKind::viewThatFits: {
      auto& d = e.data<FitsData>();
      // The last alternative is the fallback when none fits.
      std::size_t pick = e.children.empty() ? 0 : e.children.size() - 1;
      for (std::size_t i = 0; i < e.children.size(); ++i) {
        // Without an axis both directions must fit. With one, the other keeps its real offer and
        // isn't checked.
        bool h = !d.axis || *d.axis == Axis::horizontal;
        bool v = !d.axis || *d.axis == Axis::vertical;
        ProposedSize ideal{h ? std::nullopt : p.width, v ? std::nullopt : p.height};
        auto s = sizeThatFits(*e.children[i], ideal);
        // With 100 offered and ideal widths of 180, 120 and 90, the third is chosen. The 0.01
        // absorbs rounding.
        bool fits = (!h || !p.width || s.width <= *p.width + 0.01) &&
                    (!v || !p.height || s.height <= *p.height + 0.01);
        if (fits) {
          pick = i;
          break;
        }
      }
      e.chosen = int(pick);
      // The choice is made on ideal sizes, but the size reported is the one at the real offer.
      return e.children.empty() ? Size{} : sizeThatFits(*e.children[pick], p);
    }
    case NodeKind::geometry:
      return {p.width && std::isfinite(*p.width) ? *p.width : 10,
              p.height && std::isfinite(*p.height) ? *p.height : 10};
    case NodeKind::customLayout: {
      // The vector is filled completely before any address is taken, because growing it would move
      // the proxies and leave the pointers in subs dangling.
      std::vector<SubviewProxy> proxies;
      for (auto& c : e.children) proxies.emplace_back(this, c.get());
      Layout::Subviews subs;
      for (auto& px : proxies) subs.push_back(&px);
      return e.data<LayoutData>().layout->sizeThatFits(p, subs);
    }
    case NodeKind::padding: {
      auto in = e.data<PaddingData>().insets;
      double h = in.leading + in.trailing, v = in.top + in.bottom;
      // With 12 on each side an offer of 100 reaches the child as 76, and a child of 60 makes the
      // whole 84 wide.
      auto c = e.child(0) ? sizeThatFits(*e.child(0), {shrink(p.width, h), shrink(p.height, v)}) : Size{};
      return {c.width + h, c.height + v};
    }
    case NodeKind::frame: {
      auto& d = e.data<FrameData>();
      // A fixed length replaces the offer on its axis and is also the frame's size there, even if
      // the child turns out larger or smaller.
      auto c = e.child(0)
                   ? sizeThatFits(*e.child(0), {d.width ? d.width : p.width, d.height ? d.height : p.height})
                   : Size{};
      return {d.width.value_or(c.width), d.height.value_or(c.height)};
    }
    case NodeKind::flexFrame: {
      auto& f = e.data<FlexFrameData>().spec;
      ProposedSize cp{flexProposal(p.width, f.minWidth, f.idealWidth, f.maxWidth),
                      flexProposal(p.height, f.minHeight, f.idealHeight, f.maxHeight)};
      auto c = e.child(0) ? sizeThatFits(*e.child(0), cp) : Size{};
      return {flexResult(p.width, c.width, f.minWidth, f.idealWidth, f.maxWidth),
              flexResult(p.height, c.height, f.minHeight, f.idealHeight, f.maxHeight)};
    }
    case NodeKind::fixedSize:
      return passthrough_with(fixedSizeProposal(e, p));
    case NodeKind::offset:
      return passthrough();
    case NodeKind::background:
    case NodeKind::overlay:
      // Only the content counts: the decoration doesn't enlarge it and is fitted to it in place().
      return passthrough(0);
    case NodeKind::imageMode: {
      auto* img = imageUnder(e);
      if (!img) return passthrough();
      auto intrinsic = imageSize(*const_cast<Element*>(img), p);
      // Collect the modes of the chain: resizable, then fit or fill.
      bool fit = false, fill = false;
      // The whole chain is read, so fit or fill works at any depth of nesting. If both occur, fit
      // wins below.
      for (const Element* cur = &e; cur && cur->kind == NodeKind::imageMode; cur = cur->child(0)) {
        auto m = cur->data<ImageModeData>().mode;
        fit = fit || m == ImageModeData::Mode::fit;
        fill = fill || m == ImageModeData::Mode::fill;
      }
      // With neither mode the image stretches to the offer without keeping its proportions; an
      // axis without an offer keeps the image's own length.
      if (!fit && !fill) return {p.width.value_or(intrinsic.width), p.height.value_or(intrinsic.height)};
      // Guards the divisions below; an image with no bitmap and no known symbol has a zero size.
      if (intrinsic.width <= 0 || intrinsic.height <= 0) return {};
      // -1 marks an axis without an offer, which then has no say in the scale.
      double sx = p.width ? *p.width / intrinsic.width : -1,
             sy = p.height ? *p.height / intrinsic.height : -1;
      double s = 1;
      // An image of 400 by 200 offered 100 by 100 has factors 0.25 and 0.5: fit gives 100 by 50,
      // fill 200 by 100. With no offer at all the scale stays 1.
      if (sx >= 0 && sy >= 0)
        s = fit ? std::min(sx, sy) : std::max(sx, sy);
      else if (sx >= 0)
        s = sx;
      else if (sy >= 0)
        s = sy;
      return {intrinsic.width * s, intrinsic.height * s};
    }
    default:
      if (isTransparent(e.kind)) return passthrough();
      break;
  }
  return {};
}

void LayoutEngine::place(Element& e, Rect b) {
  // Set before any child is placed, because lazy rows look up to the enclosing scroll view's frame
  // to decide which rows to build.
  e.frame = b;
  auto placeChild = [&](Element& c, ProposedSize proposal, Alignment a) {
    // The child gets the size it answers, not the size of b, so it may overflow; the alignment
    // decides on which side.
    auto s = sizeThatFits(c, proposal);
    auto o = aligned(b, s, a);
    place(c, {o.x, o.y, s.width, s.height});
  };
  ProposedSize own = ProposedSize::of(b.size());
  switch (e.kind) {
    case NodeKind::hstack:
    case NodeKind::vstack:
      return placeStack(e, b);
    case NodeKind::zstack:
      for (auto& c : e.children) placeChild(*c, own, e.data<StackData>().zAlign);
      return;
    case NodeKind::grid:
      return placeGrid(e, b);
    case NodeKind::lazyRows:
      return placeRows(e, b);
    case NodeKind::scroll: {
      auto axis = e.data<ScrollData>().axis;
      if (!e.child(0)) return;
      auto c = sizeThatFits(*e.child(0), make(axis, std::nullopt, across(own, axis)));
      // Kept for the wheel handling, which needs the content's length to limit the offset.
      e.contentSize = c;
      double overflow = std::max(0.0, along(c, axis) - along(b.size(), axis));
      // The stored offset may be too large after the content shrank or the view grew: 350 with
      // content of 500 in a view of 300 is used as 200.
      double offset = std::clamp(scrollOffset_(e.path), 0.0, overflow);
      // The offset moves the content along its axis; across it the content is centred.
      if (axis == Axis::vertical)
        place(*e.child(0), {b.x + (b.width - c.width) / 2, b.y - offset, c.width, c.height});
      else
        place(*e.child(0), {b.x - offset, b.y + (b.height - c.height) / 2, c.width, c.height});
      return;
    }
    case NodeKind::viewThatFits:
      sizeThatFits(e, own);
      for (std::size_t i = 0; i < e.children.size(); ++i) {
        // The alternatives not chosen are still placed, with no size, so they don't keep a frame
        // from an earlier layout.
        if (int(i) == e.chosen)
          placeChild(*e.children[i], own, {});
        else
          place(*e.children[i], {b.x, b.y, 0, 0});
      }
      return;
    case NodeKind::geometry: {
      // The content depends on the size, so it can be built only here, once that is known. An
      // unchanged size keeps the elements, and any state they hold, instead of building them
      // again.
      if (!e.builtFor || *e.builtFor != b.size()) {
        e.children.clear();
        e.children.push_back(resolver_(e.data<GeometryData>().content(b.size()), e, "g"));
        e.builtFor = b.size();
      }
      if (e.child(0)) placeChild(*e.child(0), own, Alignment::topLeading());
      return;
    }
    case NodeKind::customLayout: {
      std::vector<SubviewProxy> proxies;
      for (auto& c : e.children) proxies.emplace_back(this, c.get());
      Layout::Subviews subs;
      for (auto& px : proxies) subs.push_back(&px);
      e.data<LayoutData>().layout->placeSubviews(b, own, subs);
      return;
    }
    case NodeKind::toggle:
    case NodeKind::picker: {
      if (e.styled) {
        if (e.child(0)) place(*e.child(0), b);
        return;
      }
      // Measured with the same proposals as in compute, so both agree. The label goes to the left
      // edge and the face to the right, with any spare width between them.
      auto label = e.child(0) ? sizeThatFits(*e.child(0), {}) : Size{};
      double gap = label.width > 0 ? 8 : 0;
      auto face =
          e.child(1) ? sizeThatFits(*e.child(1), faceProposal(e, b.width, label.width + gap)) : Size{};
      if (e.child(0))
        place(*e.child(0), {b.x, b.y + (b.height - label.height) / 2, label.width, label.height});
      if (e.child(1))
        place(*e.child(1),
              {b.maxX() - face.width, b.y + (b.height - face.height) / 2, face.width, face.height});
      return;
    }
    case NodeKind::padding: {
      auto in = e.data<PaddingData>().insets;
      if (e.child(0))
        place(*e.child(0), {b.x + in.leading, b.y + in.top, std::max(0.0, b.width - in.leading - in.trailing),
                            std::max(0.0, b.height - in.top - in.bottom)});
      return;
    }
    case NodeKind::frame: {
      // The proposal has to match the one in compute, or the child would be placed at a size other
      // than the one the frame was measured with.
      auto& d = e.data<FrameData>();
      if (e.child(0))
        placeChild(*e.child(0), {d.width ? d.width : own.width, d.height ? d.height : own.height},
                   d.alignment);
      return;
    }
    case NodeKind::flexFrame: {
      auto& f = e.data<FlexFrameData>().spec;
      ProposedSize cp{flexProposal(b.width, f.minWidth, f.idealWidth, f.maxWidth),
                      flexProposal(b.height, f.minHeight, f.idealHeight, f.maxHeight)};
      if (e.child(0)) placeChild(*e.child(0), cp, f.alignment);
      return;
    }
    case NodeKind::fixedSize:
      if (e.child(0)) placeChild(*e.child(0), fixedSizeProposal(e, ProposedSize::of(b.size())), {});
      return;
    case NodeKind::offset: {
      // Moves only the child; the element's own frame stays put, so the neighbours don't shift.
      auto& d = e.data<NumberData>();
      if (e.child(0)) place(*e.child(0), {b.x + d.value, b.y + d.value2, b.width, b.height});
      return;
    }
    case NodeKind::background:
    case NodeKind::overlay: {
      if (e.child(0)) place(*e.child(0), b);
      // The decoration is offered the content's final size and aligned within it.
      if (e.child(1)) placeChild(*e.child(1), own, e.data<DecorationData>().alignment);
      return;
    }
    default:
      // The remaining kinds add no geometry: each child gets the same rectangle.
      for (auto& c : e.children) place(*c, b);
      return;
  }
}

// Builds one sample for each row kind and gives its height to all rows of that kind, so a long
// list is measured without building its rows. Heights of 20, 40 and 40 with a spacing of 4 give
// tops at 0, 24 and 68.
void LayoutEngine::measureRows(Element& e, std::optional<double> width) {
  if (width && !std::isfinite(*width)) width.reset();
  // The tables depend on the width, so an unchanged one keeps them; they are filled in full before
  // the width is recorded at the end.
  if (e.rowsMeasuredFor == width) return;
  auto& d = e.data<LazyRowsData>();
  std::vector<std::pair<int, Size>> kinds;
  e.rowTops.assign(d.kinds.size(), 0);
  e.rowHeights.assign(d.kinds.size(), 0);
  e.rowsWidth = 0;
  double y = 0;
  for (std::size_t i = 0; i < d.kinds.size(); ++i) {
    auto it = std::find_if(kinds.begin(), kinds.end(), [&](auto& k) { return k.first == d.kinds[i]; });
    if (it == kinds.end()) {
      // Measured apart from the rows shown: a sample leaves no element behind.
      auto sample = resolver_(d.row(i), e, "sample");
      auto s = sizeThatFits(*sample, {width, std::nullopt});
      it = kinds.insert(kinds.end(), {d.kinds[i], s});
      // The widest sample stands for the list's width when no finite width is offered.
      e.rowsWidth = std::max(e.rowsWidth, s.width);
    }
    if (i > 0) y += d.spacing;
    e.rowTops[i] = y;
    e.rowHeights[i] = it->second.height;
    y += it->second.height;
  }
  e.rowsMeasuredFor = width;
}

// Depends on the tables from measureRows, then builds only the rows near the visible part. Without
// an enclosing scroll view all rows are built.
void LayoutEngine::placeRows(Element& e, Rect b) {
  measureRows(e, b.width);
  auto& d = e.data<LazyRowsData>();
  std::size_t n = d.kinds.size();
  // The rows under the enclosing scroll view's frame, and a few beyond it so a small scroll draws at once.
  constexpr std::size_t margin = 4;
  std::size_t first = 0, last = n;
  const Element* view = e.parent;
  while (view && view->kind != NodeKind::scroll) view = view->parent;
  if (view && n > 0) {
    // The visible band measured from the list's own top. b.y already includes the scroll offset: a
    // list at -200 in a view at 0 that is 300 high shows 200 to 500.
    double top = view->frame.y - b.y, bottom = top + view->frame.height;
    // Finds the first row whose bottom edge is not above the band.
    first = std::size_t(std::lower_bound(e.rowTops.begin(), e.rowTops.end(), top,
                                         [&](const double& t, double v) {
                                           // The index comes from the element's address, since the
                                           // comparison gets only the value. The parameter must
                                           // therefore stay a reference into rowTops; a copy would
                                           // give a meaningless index.
                                           auto i = std::size_t(&t - e.rowTops.data());
                                           return t + e.rowHeights[i] < v;
                                         }) -
                        e.rowTops.begin());
    // The first row that starts below the band, used as an exclusive end.
    last = std::size_t(std::upper_bound(e.rowTops.begin(), e.rowTops.end(), bottom) - e.rowTops.begin());
    // Compared before subtracting, as the unsigned index would otherwise wrap around near the top
    // of the list.
    first = first > margin ? first - margin : 0;
    last = std::min(n, last + margin);
  }
  // Rows still in range keep their elements (and so their state); the others go.
  std::vector<std::unique_ptr<Element>> kept(last > first ? last - first : 0);
  // builtRows[k] is the row number of children[k], so the two must change together. Reusable rows
  // are moved out before the clear below destroys the rest.
  for (std::size_t k = 0; k < e.children.size(); ++k) {
    auto i = e.builtRows[k];
    if (i >= first && i < last) kept[i - first] = std::move(e.children[k]);
  }
  e.children.clear();
  e.builtRows.clear();
  for (std::size_t i = first; i < last; ++i) {
    auto& row = kept[i - first];
    // The row number serves as the key, so a row that comes back into range is built under the
    // same one.
    if (!row) row = resolver_(d.row(i), e, std::to_string(i));
    auto s = sizeThatFits(*row, {b.width, std::nullopt});
    // The height comes from the row's kind, not from this row's own measurement, so the rows stay
    // in step with rowTops.
    place(*row, {b.x, b.y + e.rowTops[i], s.width, e.rowHeights[i]});
    e.children.push_back(std::move(row));
    e.builtRows.push_back(i);
  }
}

// Reads placed frames and gives a position in their coordinates, so the element must have been
// placed first.
std::optional<double> LayoutEngine::firstBaseline(const Element& e) const {
  switch (e.kind) {
    case NodeKind::text: {
      auto& t = TextEngine::shared().layout(textRequest(e, e.frame.width));
      return e.frame.y + t.baseline;
    }
    case NodeKind::textField:
    case NodeKind::toggle:
    case NodeKind::picker:
      // The first child in order that has a baseline decides, not the one that lies highest.
      for (auto& c : e.children)
        if (auto b = firstBaseline(*c)) return b;
      // A field with no text view inside is given an estimate from its font: at size 20 the
      // baseline lies 19 below the top.
      if (e.kind == NodeKind::textField) return e.frame.y + e.env->font.size * 0.95;
      return std::nullopt;
    case NodeKind::hstack:
    case NodeKind::vstack:
    case NodeKind::zstack:
      for (auto& c : e.children)
        if (auto b = firstBaseline(*c)) return b;
      return std::nullopt;
    // These have no text line to offer, even when there is text inside, so whoever asks must
    // handle an empty answer.
    case NodeKind::geometry:
    case NodeKind::grid:
    case NodeKind::scroll:
    case NodeKind::lazyRows:
    case NodeKind::shape:
    case NodeKind::image:
    case NodeKind::spacer:
    case NodeKind::divider:
      return std::nullopt;
    default:
      // Wrappers pass on the baseline of their first child, so a background's or overlay's
      // decoration has no influence.
      return e.child(0) ? firstBaseline(*e.child(0)) : std::nullopt;
  }
}

}  // namespace quarro::platform::ui
