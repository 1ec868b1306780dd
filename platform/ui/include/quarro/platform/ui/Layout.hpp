// The custom layout protocol: size for a proposal, then place the subviews in bounds.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include "quarro/platform/ui/Geometry.hpp"

namespace quarro::platform::ui {

// What a layout sees of one child: it can be measured and placed, nothing else.
class LayoutSubview {
 public:
  virtual ~LayoutSubview() = default;
  virtual Size sizeThatFits(ProposedSize proposal) const = 0;
  virtual void place(Point topLeading, ProposedSize proposal) const = 0;
  virtual double priority() const = 0;
};

class Layout {
 public:
  virtual ~Layout() = default;
  using Subviews = std::vector<const LayoutSubview*>;
  virtual Size sizeThatFits(ProposedSize proposal, const Subviews& subviews) const = 0;
  virtual void placeSubviews(Rect bounds, ProposedSize proposal, const Subviews& subviews) const = 0;
};

}  // namespace quarro::platform::ui
