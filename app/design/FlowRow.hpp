// A layout that puts its children in rows, left to right, and wraps them onto new rows like words in a
// paragraph; children keep their ideal size, rows are top-aligned and left-aligned. It keeps no cache.
#pragma once

#include <vector>

#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/Layout.hpp"

namespace quarro::app {

class FlowRow final : public platform::ui::Layout {
 public:
  FlowRow(double spacing, double lineSpacing) : spacing_(spacing), lineSpacing_(lineSpacing) {}

  platform::ui::Size sizeThatFits(platform::ui::ProposedSize proposal,
                                  const Subviews& subviews) const override;
  void placeSubviews(platform::ui::Rect bounds, platform::ui::ProposedSize proposal,
                     const Subviews& subviews) const override;

  // The layout holding `children`: FlowRow(8, 6)(a, b, c).
  platform::ui::View operator()(std::vector<platform::ui::View> children) const;
  template <platform::ui::Views... C>
  platform::ui::View operator()(C&&... children) const {
    return (*this)(std::vector<platform::ui::View>{platform::ui::View(std::forward<C>(children))...});
  }

 private:
  struct Line {
    std::vector<std::size_t> indices;
    double width = 0;
    double height = 0;
  };
  std::vector<Line> computeLines(double width, const Subviews& subviews) const;
  double spacing_;
  double lineSpacing_;
};

}  // namespace quarro::app
