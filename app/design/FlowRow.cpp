/*
 * Breaks children into rows greedily, each at its ideal size. Measuring and placing both go
 * through computeLines, so they agree on the breaks as long as they get the same width. The rows
 * are worked out anew on each call.
 */
#include "design/FlowRow.hpp"

#include <algorithm>
#include <memory>

namespace quarro::app {

using namespace platform::ui;

std::vector<FlowRow::Line> FlowRow::computeLines(double width, const Subviews& subviews) const {
  std::vector<Line> lines;
  Line current;
  for (std::size_t i = 0; i < subviews.size(); ++i) {
    auto size = subviews[i]->sizeThatFits(ProposedSize::unspecified());
    // The first child of a row skips the width test, so one wider than the row gets a row to
    // itself and no empty row is stored.
    if (!current.indices.empty()) {
      // With spacing 8, width 100 and children 40, 50 and 30 wide: 40 + 8 + 50 = 98 stays, 98 + 8
      // + 30 = 136 starts a new row.
      double next = current.width + spacing_ + size.width;
      // Strictly wider: a child that makes the row exactly as wide as offered stays on it.
      if (next > width) {
        lines.push_back(std::move(current));
        // Height restarts at 0 because the max below takes in this child.
        current = Line{{}, size.width, 0};
      } else {
        current.width = next;
      }
    } else {
      current.width = size.width;
    }
    current.indices.push_back(i);
    current.height = std::max(current.height, size.height);
  }
  if (!current.indices.empty()) lines.push_back(std::move(current));
  return lines;
}

Size FlowRow::sizeThatFits(ProposedSize proposal, const Subviews& subviews) const {
  // With no width proposed, everything goes on one row.
  auto lines = computeLines(proposal.width.value_or(infinity), subviews);
  // Returning here also keeps the unsigned size() - 1 below from wrapping around.
  if (lines.empty()) return {};
  Size size;
  for (auto& line : lines) {
    size.width = std::max(size.width, line.width);
    size.height += line.height;
  }
  size.height += lineSpacing_ * double(lines.size() - 1);
  return size;
}

void FlowRow::placeSubviews(Rect bounds, ProposedSize, const Subviews& subviews) const {
  double y = bounds.y;
  for (auto& line : computeLines(bounds.width, subviews)) {
    double x = bounds.x;
    for (auto index : line.indices) {
      auto size = subviews[index]->sizeThatFits(ProposedSize::unspecified());
      subviews[index]->place({x, y}, ProposedSize::of(size));
      x += spacing_ + size.width;
    }
    y += lineSpacing_ + line.height;
  }
}

View FlowRow::operator()(std::vector<View> children) const {
  return CustomLayout(std::make_shared<FlowRow>(*this), std::move(children));
}

}  // namespace quarro::app
