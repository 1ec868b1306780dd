// Lookups by path, focus moves and dismissals that every part of a window uses.
#include "WindowState.hpp"

#include <algorithm>

namespace quarro::platform::ui {

// Finds elements by path or kind and changes the window's shared interaction state. Searches are
// depth first, return the first match and accept a null root. Changes raise a dirty flag and
// notify the window through onInvalidate; the work itself waits for the next update.
Element* findPath(Element* e, const std::string& path) {
  if (!e) return nullptr;
  if (e->path == path) return e;
  for (auto& c : e->children)
    if (auto* f = findPath(c.get(), path)) return f;
  return nullptr;
}

Element* firstOfKind(Element* e, NodeKind k) {
  if (!e) return nullptr;
  if (e->kind == k) return e;
  for (auto& c : e->children)
    if (auto* f = firstOfKind(c.get(), k)) return f;
  return nullptr;
}

void WindowState::invalidate() {
  invalid = true;
  if (onInvalidate) onInvalidate();
}

void WindowState::repaint() {
  paintDirty = true;
  if (onInvalidate) onInvalidate();
}

std::shared_ptr<const Environment> WindowState::rootEnvironment() const {
  auto env = std::make_shared<Environment>();
  env->appearance = appearance;
  env->scenePhase = scenePhase;
  env->window = services.window;
  env->clipboard = services.clipboard;
  env->opener = services.opener;
  env->openedURLs = openedURLs;
  return env;
}

Element* WindowState::findElement(const std::string& path) {
  if (auto* e = findPath(root.get(), path)) return e;
  for (auto& l : layers)
    if (auto* e = findPath(l.root.get(), path)) return e;
  return nullptr;
}

bool WindowState::inTopScope(const Element& e) const {
  const Element* top = &e;
  while (top->parent) top = top->parent;
  if (top == topScope()) return true;
  // Below the top only overlays, none of them over this view: it still takes the keyboard.
  std::size_t above = 0;
  if (top != root.get()) {
    auto it = std::find_if(layers.begin(), layers.end(), [&](const Layer& l) { return l.root.get() == top; });
    if (it == layers.end()) return false;
    // Index of the first layer above this one; for the page it stays 0, so every layer counts.
    above = std::size_t(it - layers.begin()) + 1;
  }
  for (auto i = above; i < layers.size(); ++i) {
    auto& l = layers[i];
    if (l.kind != PresentationData::Kind::overlay || l.data.wholeWindow) return false;
    // The slash keeps siblings apart: anchor "r/1" covers "r/1/0" but not "r/10".
    if (e.path == l.anchorPath || e.path.starts_with(l.anchorPath + "/")) return false;
  }
  return true;
}

// With updateBindings false the caller's bindings are left alone. Otherwise a binding is written
// only where its value differs.
void WindowState::setFocus(const std::string& path, bool updateBindings) {
  if (focusedPath == path) return;
  focusedPath = path;
  if (updateBindings)
    for (auto& [p, b] : focusBindings)
      if (b.get() != (p == path)) b.set(p == path);
  if (!path.empty()) {
    if (auto* e = findElement(path); e && e->kind == NodeKind::textField) {
      // A length in bytes, not characters. Using it for both ends puts the caret after the text
      // with nothing selected.
      int len = int(e->data<TextFieldData>().text.get().size());
      edits[path] = {len, len};
    }
  }
  repaint();
}

void WindowState::dismissLayer(Layer& layer) {
  // A menu has no binding to write to; it is open as long as `popup` is set.
  if (layer.isMenu)
    popup.reset();
  else
    layer.data.isPresented.set(false);
  invalidate();
}

}  // namespace quarro::platform::ui
