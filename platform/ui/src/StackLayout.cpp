// Stacks share their length among children by layout priority and flexibility, spacers last; grids fit as
// many adaptive columns as the width allows and centre each cell.
#include <algorithm>
#include <cmath>

#include "AxisGeometry.hpp"
#include "LayoutEngine.hpp"

namespace quarro::platform::ui {

// Measures and places stacks and grids. stackSize and gridSize compute the total size and, when
// given `out`, hand back the size or rectangle of each child; placeStack and placeGrid run them
// again with the final bounds as the proposal and position the children from the result. A stack's
// sizes are indexed by non-empty child, so measuring and placing must skip empty children in the
// same way.
Size LayoutEngine::stackSize(Element& e, ProposedSize p, std::vector<Size>* out) {
  auto axis = e.kind == NodeKind::hstack ? Axis::horizontal : Axis::vertical;
  auto spacing = e.data<StackData>().spacing.value_or(defaultSpacing);
  std::vector<Element*> kids;
  for (auto& c : e.children)
    if (c->kind != NodeKind::empty) kids.push_back(c.get());
  std::vector<Size> sizes(kids.size());
  double totalSpacing = kids.empty() ? 0 : spacing * double(kids.size() - 1);
  auto cross = across(p, axis);
  auto main = along(p, axis);
  // Without a finite length there is nothing to share out: each child gets the same open proposal,
  // and the stack is as long as their answers add up to.
  if (!main || !std::isfinite(*main)) {
    for (std::size_t i = 0; i < kids.size(); ++i) sizes[i] = sizeThatFits(*kids[i], make(axis, main, cross));
  } else {
    struct Info {
      std::size_t index;
      double min, flex, priority;
      bool spacer;
    };
    std::vector<Info> infos;
    std::vector<Size> ideals(kids.size());
    double idealTotal = totalSpacing;
    for (std::size_t i = 0; i < kids.size(); ++i) {
      // Two probes bracket each child: a proposed length of zero yields its minimum, an infinite
      // one its ideal. The difference is its flexibility.
      double mn = along(sizeThatFits(*kids[i], make(axis, 0.0, cross)), axis);
      ideals[i] = sizeThatFits(*kids[i], make(axis, infinity, cross));
      double mx = along(ideals[i], axis);
      idealTotal += mx;
      infos.push_back({i, mn, mx - mn, layoutPriorityOf(*kids[i]), kids[i]->kind == NodeKind::spacer});
    }
    // When every child's ideal length fits, each gets it: sharing out equal parts would cut a child short
    // of its ideal while another leaves room unused.
    if (idealTotal <= *main + 1e-9) {
      sizes = std::move(ideals);
      // With no infos left the sharing loop does not run, so the ideal sizes stand.
      infos.clear();
    }
    // Higher priority first; within a priority the least flexible first, and spacers last: they take
    // what the others leave.
    std::stable_sort(infos.begin(), infos.end(), [](const Info& a, const Info& b) {
      if (a.priority != b.priority) return a.priority > b.priority;
      if (a.spacer != b.spacer) return b.spacer;
      return a.flex < b.flex;
    });
    double remaining = *main - totalSpacing;
    std::size_t i = 0;
    while (i < infos.size()) {
      std::size_t j = i;
      while (j < infos.size() && infos[j].priority == infos[i].priority) ++j;
      // Minimum lengths of all lower-priority children are held back before this group shares the
      // rest, so a high priority cannot use them up.
      double reserved = 0;
      for (std::size_t k = j; k < infos.size(); ++k) reserved += infos[k].min;
      double forGroup = remaining - reserved;
      // Each child is offered an equal share of what is left, and what it leaves goes to those
      // after it. With 100 for two children, the first is offered 50; if it takes 30, the second
      // is offered 70.
      for (std::size_t k = i; k < j; ++k) {
        double spacerMins = 0;
        std::size_t sharers = 0, spacers = 0;
        // Only children from k onward are counted, as earlier ones have already taken their
        // length. Spacer minimums are set aside until the other children are done.
        for (std::size_t m = k; m < j; ++m) {
          if (infos[m].spacer) {
            spacerMins += infos[m].min;
            ++spacers;
          } else {
            ++sharers;
          }
        }
        double share = infos[k].spacer ? forGroup / double(spacers)
                                       : (forGroup - spacerMins) / double(std::max<std::size_t>(1, sharers));
        // The share turns negative when the minimums exceed the space; the child is then asked at
        // zero length.
        auto s = sizeThatFits(*kids[infos[k].index], make(axis, std::max(0.0, share), cross));
        sizes[infos[k].index] = s;
        forGroup -= along(s, axis);
        remaining -= along(s, axis);
      }
      i = j;
    }
  }
  double total = totalSpacing, crossMax = 0;
  for (auto& s : sizes) {
    total += along(s, axis);
    crossMax = std::max(crossMax, across(s, axis));
  }
  // Aligned baselines can make a row taller than its tallest child. Heights 20 and 30 with
  // baselines at 15 and 12 need 15 above and 18 below, 33 in all. A child without a baseline uses
  // its bottom edge.
  if (axis == Axis::horizontal && e.data<StackData>().vAlign == VAlign::firstTextBaseline) {
    double above = 0, below = 0;
    for (std::size_t k = 0; k < kids.size(); ++k) {
      auto b = baselineWithin(*kids[k], sizes[k]).value_or(sizes[k].height);
      above = std::max(above, b);
      below = std::max(below, sizes[k].height - b);
    }
    crossMax = above + below;
  }
  if (out) *out = std::move(sizes);
  return makeSize(axis, total, crossMax);
}

Size LayoutEngine::gridSize(Element& e, ProposedSize p, std::vector<Rect>* out) {
  auto& d = e.data<GridData>();
  double colSpacing = d.column.spacing.value_or(defaultSpacing);
  double rowSpacing = d.spacing.value_or(defaultSpacing);
  double width = p.width && std::isfinite(*p.width) ? *p.width : d.column.minimum;
  // The last column has no gap after it, so one gap is added to the width before dividing. For
  // width 350, minimum 100 and gap 10, 360 / 110 gives 3 columns, each (350 - 20) / 3 = 110 wide
  // unless the maximum is lower. A width below the minimum still gets one column.
  int columns = std::max(1, int(std::floor((width + colSpacing) / (d.column.minimum + colSpacing))));
  double colWidth = std::min(d.column.maximum, (width - colSpacing * (columns - 1)) / columns);
  colWidth = std::max(colWidth, 0.0);
  double y = 0;
  std::size_t n = e.children.size();
  for (std::size_t row = 0; row * columns < n; ++row) {
    double rowHeight = 0;
    std::vector<Size> sizes;
    for (std::size_t c = 0; c < std::size_t(columns) && row * columns + c < n; ++c) {
      // The height is left open so each cell reports its own, and the tallest sets the row's
      // height.
      auto s = sizeThatFits(*e.children[row * columns + c], {colWidth, std::nullopt});
      sizes.push_back(s);
      rowHeight = std::max(rowHeight, s.height);
    }
    if (out)
      for (std::size_t c = 0; c < sizes.size(); ++c) {
        Rect slot{double(c) * (colWidth + colSpacing), y, colWidth, rowHeight};
        auto at = aligned(slot, sizes[c], d.column.alignment);
        out->push_back({at.x, at.y, sizes[c].width, sizes[c].height});
      }
    y += rowHeight + rowSpacing;
  }
  // The loop adds a gap after every row, so the one after the last is taken off.
  if (n > 0) y -= rowSpacing;
  double usedWidth = columns * colWidth + colSpacing * (columns - 1);
  // A finite proposed width is claimed in full even when the columns' maximum leaves some of it
  // unused; a grid without children has no width.
  return {n == 0 ? 0 : (p.width && std::isfinite(*p.width) ? std::max(*p.width, usedWidth) : usedWidth), y};
}

void LayoutEngine::placeStack(Element& e, Rect b) {
  ProposedSize own = ProposedSize::of(b.size());
  auto axis = e.kind == NodeKind::hstack ? Axis::horizontal : Axis::vertical;
  auto& d = e.data<StackData>();
  std::vector<Size> sizes;
  stackSize(e, own, &sizes);
  double spacing = d.spacing.value_or(defaultSpacing);
  double pos = axis == Axis::horizontal ? b.x : b.y;
  std::size_t k = 0;
  bool baseline = axis == Axis::horizontal && d.vAlign == VAlign::firstTextBaseline;
  double above = 0;
  std::vector<double> baselines;
  // The deepest baseline must be known before any child is placed, hence this separate pass over
  // the children.
  if (baseline) {
    for (auto& c : e.children) {
      if (c->kind == NodeKind::empty) continue;
      auto bl = baselineWithin(*c, sizes[k]).value_or(sizes[k].height);
      baselines.push_back(bl);
      above = std::max(above, bl);
      ++k;
    }
    k = 0;
  }
  for (auto& c : e.children) {
    if (c->kind == NodeKind::empty) {
      // An empty child still gets a frame, but uses no length or spacing and does not advance k.
      place(*c, {b.x, b.y, 0, 0});
      continue;
    }
    auto s = sizes[k];
    Rect r;
    if (axis == Axis::horizontal) {
      // The top edge is the starting point; an alignment not handled below keeps it.
      double y = b.y;
      if (baseline)
        y += above - baselines[k];
      else if (d.vAlign == VAlign::center)
        y += (b.height - s.height) / 2;
      else if (d.vAlign == VAlign::bottom)
        y += b.height - s.height;
      r = {pos, y, s.width, s.height};
    } else {
      double x = b.x;
      if (d.hAlign == HAlign::center)
        x += (b.width - s.width) / 2;
      else if (d.hAlign == HAlign::trailing)
        x += b.width - s.width;
      r = {x, pos, s.width, s.height};
    }
    place(*c, r);
    pos += along(s, axis) + spacing;
    ++k;
  }
}

void LayoutEngine::placeGrid(Element& e, Rect b) {
  ProposedSize own = ProposedSize::of(b.size());
  std::vector<Rect> rects;
  gridSize(e, own, &rects);
  // gridSize lays out its rectangles from a zero origin, so each is shifted by the grid's own
  // position.
  for (std::size_t i = 0; i < e.children.size() && i < rects.size(); ++i)
    place(*e.children[i], {b.x + rects[i].x, b.y + rects[i].y, rects[i].width, rects[i].height});
}

}  // namespace quarro::platform::ui
