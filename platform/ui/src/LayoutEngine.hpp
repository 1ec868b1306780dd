// Sizing and placing a resolved tree: propose a size, let each child choose, then place it.
#pragma once

#include <functional>
#include <memory>

#include "Element.hpp"
#include "TextEngine.hpp"

namespace quarro::platform::ui {

class LayoutEngine {
 public:
  // Builds content the layout decides late (geometry readers, a lazy list's rows) into an element under
  // `parent`, at the path segment given.
  using LateResolver =
      std::function<std::unique_ptr<Element>(const View&, Element& parent, const std::string& segment)>;
  // Answers the content offset of a scroll view by its path.
  using ScrollOffset = std::function<double(const std::string& path)>;

  LayoutEngine(LateResolver resolver, ScrollOffset scrollOffset)
      : resolver_(std::move(resolver)), scrollOffset_(std::move(scrollOffset)) {}

  Size sizeThatFits(Element& e, ProposedSize p);
  void place(Element& e, Rect bounds);
  // The absolute y of the first text baseline inside a placed element.
  std::optional<double> firstBaseline(const Element& e) const;
  static TextRequest textRequest(const Element& e, std::optional<double> width);
  static void clearCaches(Element& e);

 private:
  Size compute(Element& e, ProposedSize p);
  Size stackSize(Element& e, ProposedSize p, std::vector<Size>* out);
  Size gridSize(Element& e, ProposedSize p, std::vector<Rect>* out);
  void placeStack(Element& e, Rect bounds);
  void placeGrid(Element& e, Rect bounds);
  // A lazy list's row heights for a width: the first row of each kind is built and measured.
  void measureRows(Element& e, std::optional<double> width);
  void placeRows(Element& e, Rect bounds);
  Size imageSize(Element& e, ProposedSize p);
  // What a fixed-size view offers its child.
  ProposedSize fixedSizeProposal(Element& e, ProposedSize p);
  std::optional<double> baselineWithin(Element& child, Size size);
  LateResolver resolver_;
  ScrollOffset scrollOffset_;
};

}  // namespace quarro::platform::ui
