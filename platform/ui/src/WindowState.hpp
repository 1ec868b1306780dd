// What the parts of one window share: its resolved tree and the layers above it, its size and look, the
// interaction state kept by element path, and the dirty flags that schedule the next update.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Element.hpp"
#include "Painter.hpp"
#include "quarro/platform/ui/WindowHost.hpp"

namespace quarro::platform::ui {

// A sheet, alert, popover, overlay or open menu standing above the page.
struct Layer {
  PresentationData::Kind kind;
  PresentationData data;
  std::string anchorPath;
  std::unique_ptr<Element> root;
  bool modal = true;
  bool dims = true;
  bool isMenu = false;
  // What the layer covers: its own frame, or for an overlay the whole presenting view.
  Rect area;
  // Drawn beneath the layer's views: a soft shadow around its outline of this corner radius (sheets,
  // alerts, popovers and menus), and a popover's arrow pointing at what opened it.
  std::optional<double> shadowRadius;
  std::optional<PopoverArrow> arrow;
};

// An open menu (of a Menu or a Picker), anchored at its owner.
struct Popup {
  std::string ownerPath;
  std::vector<MenuItem> items;
  Rect anchor;
  // The item under the keyboard (among the actions, in order), and whether to scroll it into view.
  int highlighted = -1;
  bool reveal = true;
};

struct WindowState {
  WindowServices services;
  Size size{800, 600};
  Appearance appearance = Appearance::light;
  ScenePhase scenePhase = ScenePhase::active;
  std::optional<Color> background;  // the window's own, else the theme's window background
  std::shared_ptr<Subject<std::string>> openedURLs = Subject<std::string>::make();
  std::function<void()> onInvalidate;

  std::unique_ptr<Element> root;
  std::vector<Layer> layers;
  std::optional<Popup> popup;

  bool invalid = true, layoutDirty = true, paintDirty = true;
  // What the last paint drew that moves (window points), and when it next changes (animation seconds).
  std::vector<Rect> animated;
  std::optional<double> nextFrame;

  // Interaction state, by element path.
  std::string pressedPath, focusedPath;
  std::map<std::string, EditState> edits;
  std::map<std::string, double> scrollOffsets;
  std::optional<TextSelectionState> textSelection;
  std::map<std::string, Binding<bool>> focusBindings;
  std::optional<Point> mouse;

  // The views must be built again (state changed).
  void invalidate();
  // Only the pixels changed (focus, selection, a press).
  void repaint();
  std::shared_ptr<const Environment> rootEnvironment() const;

  Element* findElement(const std::string& path);
  // Whether the element stands in the topmost layer (or the page when nothing is presented), or beside the
  // views that overlays above it cover.
  bool inTopScope(const Element& e) const;
  Element* topScope() const { return layers.empty() ? root.get() : layers.back().root.get(); }
  // Moves keyboard focus to the element at `path` ("" for none), telling the focus bindings.
  void setFocus(const std::string& path, bool updateBindings = true);
  void dismissLayer(Layer& layer);
};

Element* findPath(Element* e, const std::string& path);
Element* firstOfKind(Element* e, NodeKind kind);
// Modifier kinds (they wrap one child) come after the view kinds.
inline bool isModifier(NodeKind k) {
  return k >= NodeKind::padding;
}

}  // namespace quarro::platform::ui
