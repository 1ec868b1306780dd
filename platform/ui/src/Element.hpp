// One resolved node of a window's tree: the view it came from, its environment, its children and its frame.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ViewNode.hpp"

namespace quarro::platform::ui {

struct Element {
  std::shared_ptr<const ViewNode> node;
  NodeKind kind = NodeKind::empty;
  std::shared_ptr<const Environment> env;
  std::string path;  // identity: stable while the view keeps its place
  std::vector<std::unique_ptr<Element>> children;
  Element* parent = nullptr;
  std::optional<Axis> stackAxis;  // the axis of the stack this element stands in
  Rect frame;                     // window points, after placement
  bool styled = false;            // a button or toggle drawn by an app-defined style

  // Per-pass measurement cache.
  std::vector<std::pair<ProposedSize, Size>> sizes;
  // ViewThatFits: the chosen child; GeometryReader: the size its content was built for.
  int chosen = -1;
  std::optional<Size> builtFor;
  // ScrollView: the content's size.
  Size contentSize;
  // LazyList's rows: the index of each built child, and each row's top and height for the width measured.
  std::vector<std::size_t> builtRows;
  std::optional<std::optional<double>> rowsMeasuredFor;
  std::vector<double> rowTops, rowHeights;
  double rowsWidth = 0;

  template <class T>
  const T& data() const {
    return node->as<T>();
  }
  Element* child(std::size_t i) const { return i < children.size() ? children[i].get() : nullptr; }
};

// True for modifiers that change neither layout nor identity (layout looks through them).
bool isTransparent(NodeKind kind);
// The priority of a stack child, seen through transparent modifiers.
double layoutPriorityOf(const Element& e);

}  // namespace quarro::platform::ui
