// Queries read the tree as drawn: a view's text gathers the texts inside it, colours and opacity are the
// resolved ones, and the test actions act at the centre of the last (topmost) match.
#include "TreeQueries.hpp"

#include <fmt/format.h>

#include "WindowHostImpl.hpp"

namespace quarro::platform::ui {

namespace {

std::string roleOf(NodeKind k) {
  switch (k) {
    case NodeKind::text:
      return "text";
    case NodeKind::image:
      return "image";
    case NodeKind::shape:
      return "shape";
    case NodeKind::button:
      return "button";
    case NodeKind::textField:
      return "textField";
    case NodeKind::toggle:
      return "toggle";
    case NodeKind::picker:
      return "picker";
    case NodeKind::menu:
      return "menu";
    case NodeKind::progress:
      return "progress";
    case NodeKind::divider:
      return "divider";
    case NodeKind::video:
      return "video";
    case NodeKind::scroll:
      return "scroll";
    default:
      return {};
  }
}

std::string textOf(const Element& e) {
  if (e.kind == NodeKind::text) {
    std::string s;
    for (auto& r : e.data<TextData>().runs) s += r.text;
    return s;
  }
  if (e.kind == NodeKind::textField) return e.data<TextFieldData>().text.get();
  if (e.kind == NodeKind::toggle) return e.data<ToggleData>().label;
  if (e.kind == NodeKind::picker) return e.data<PickerData>().label;
  std::string s;
  for (auto& c : e.children) {
    auto t = textOf(*c);
    if (t.empty()) continue;
    if (!s.empty()) s += ' ';
    s += t;
  }
  return s;
}

void collect(const Element& e, Appearance appearance, double opacity, std::vector<NodeInfo>& out) {
  if (e.kind == NodeKind::opacity) opacity *= e.data<NumberData>().value;
  if (e.kind == NodeKind::viewThatFits) {
    if (auto* c = e.child(std::size_t(std::max(0, e.chosen)))) collect(*c, appearance, opacity, out);
    return;
  }
  auto role = roleOf(e.kind);
  if (!role.empty()) {
    NodeInfo info;
    info.role = role;
    info.frame = e.frame;
    info.text = textOf(e);
    info.opacity = opacity;
    info.enabled = e.env->enabled;
    info.path = e.path;
    if (e.kind == NodeKind::shape)
      info.color = e.data<ShapeData>().color.resolve(appearance);
    else if (e.kind == NodeKind::text || e.kind == NodeKind::image || e.kind == NodeKind::textField)
      info.color = e.env->foreground.value_or(e.env->theme.primaryText).resolve(appearance);
    for (const Element* p = &e; p; p = p->parent) {
      if (p->kind == NodeKind::help && !info.tooltip) info.tooltip = p->data<StringData>().text;
    }
    for (const Element* p = e.parent; p && isModifier(p->kind); p = p->parent) {
      if (p->kind != NodeKind::accessibility) continue;
      auto& a = p->data<AccessibilityData>();
      if (a.label && !info.accessibilityLabel) info.accessibilityLabel = a.label;
      if (a.value && !info.accessibilityValue) info.accessibilityValue = a.value;
      if (a.identifier && !info.identifier) info.identifier = a.identifier;
    }
    if (!info.accessibilityLabel && !info.text.empty()) info.accessibilityLabel = info.text;
    if (e.kind == NodeKind::toggle)
      info.accessibilityValue.emplace(1, e.data<ToggleData>().isOn.get() ? '1' : '0');
    if (e.kind == NodeKind::progress && e.data<ProgressData>().value)
      info.accessibilityValue = fmt::format("{:.0f}%", *e.data<ProgressData>().value * 100);
    out.push_back(std::move(info));
  }
  for (auto& c : e.children) collect(*c, appearance, opacity, out);
}

}  // namespace

std::vector<NodeInfo> collectNodes(const WindowState& window) {
  std::vector<NodeInfo> out;
  if (window.root) collect(*window.root, window.appearance, 1, out);
  for (auto& l : window.layers) collect(*l.root, window.appearance, 1, out);
  return out;
}

bool matches(const NodeInfo& n, const Query& q) {
  switch (q.by) {
    case Query::By::text:
      return n.text == q.value && n.role != "shape";
    case Query::By::role:
      return n.role == q.value;
    case Query::By::label:
      return n.accessibilityLabel == q.value;
    case Query::By::identifier:
      return n.identifier == q.value;
  }
  return false;
}

std::vector<NodeInfo> WindowHost::allNodes() const {
  return collectNodes(impl_->state);
}

std::vector<NodeInfo> WindowHost::findAll(const Query& q) const {
  std::vector<NodeInfo> out;
  for (auto& n : collectNodes(impl_->state))
    if (matches(n, q)) out.push_back(std::move(n));
  return out;
}

std::optional<NodeInfo> WindowHost::find(const Query& q) const {
  auto all = findAll(q);
  if (all.empty()) return std::nullopt;
  // Prefer the innermost match that is actually on top (presentations come last).
  return all.back();
}

std::optional<std::string> WindowHost::visibleTooltip() const {
  return impl_->input.tooltip();
}

bool WindowHost::click(const Query& q) {
  update();
  auto n = find(q);
  if (!n) return false;
  Point p{n->frame.midX(), n->frame.midY()};
  handle(MouseMove{p, {}, {}});
  handle(MouseDown{p});
  handle(MouseUp{p});
  update();
  return true;
}

bool WindowHost::hover(const Query& q) {
  update();
  auto n = find(q);
  if (!n) return false;
  moveMouse({n->frame.midX(), n->frame.midY()});
  return true;
}

void WindowHost::moveMouse(Point to) {
  handle(MouseMove{to, {}, {}});
  update();
}

void WindowHost::typeText(const std::string& text) {
  handle(TextInput{text});
  update();
}

void WindowHost::pressKey(Key key, Modifiers modifiers) {
  KeyDown k;
  k.key = key;
  k.modifiers = modifiers;
  handle(k);
  update();
}

void WindowHost::scroll(const Query& q, double dy) {
  update();
  auto n = find(q);
  if (!n) return;
  handle(MouseWheel{{n->frame.midX(), n->frame.midY()}, 0, dy, true});
  update();
}

}  // namespace quarro::platform::ui
