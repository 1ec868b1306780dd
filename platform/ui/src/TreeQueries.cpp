// Queries read the tree as drawn: a view's text gathers the texts inside it, colours and opacity are the
// resolved ones, and the test actions act at the centre of the last (topmost) match.
#include "TreeQueries.hpp"

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "TextSelection.hpp"
#include "WindowHostImpl.hpp"

namespace quarro::platform::ui {

namespace {

// Flattens the element tree into NodeInfo records and answers searches, accessibility listings and
// simulated input from them. collect visits a parent before its children and the root before the
// layers, so later records lie further on top and find takes the last match. accessibilityElements
// works on the same records but folds those below a combined group into one. The actions that look
// up a node call update first, so that they aim at a current frame, and once more after the events
// so that the next query sees the result.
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

// Text, fields, toggles and pickers answer for themselves without a look at their children. Other
// kinds join their children's texts with single spaces and skip empty ones: "Save", "" and "now"
// give "Save now".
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

// The nearest setting around the view decides, as for every inherited value.
bool hiddenFromTools(const Element& e) {
  // Modifiers that leave hidden unset are passed over, so an inner false beats an outer true.
  for (const Element* p = &e; p; p = p->parent)
    if (p->kind == NodeKind::accessibility)
      if (auto h = p->data<AccessibilityData>().hidden) return *h;
  return false;
}

void collect(const Element& e, Appearance appearance, double opacity, std::vector<NodeInfo>& out) {
  // Passed by value, so it multiplies down one branch without touching siblings: 0.5 inside 0.5
  // reports 0.25.
  if (e.kind == NodeKind::opacity) opacity *= e.data<NumberData>().value;
  // Only the chosen alternative may yield records, or queries would find views that are not shown.
  // A negative choice falls back to child 0.
  if (e.kind == NodeKind::viewThatFits) {
    if (auto* c = e.child(std::size_t(std::max(0, e.chosen)))) collect(*c, appearance, opacity, out);
    return;
  }
  auto role = roleOf(e.kind);
  // A node without a role gets no record, yet its children are still visited below.
  if (!role.empty()) {
    NodeInfo info;
    bool selectedSet = false;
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
    // This search climbs to the root, so a tooltip on a container also covers the views inside it;
    // the nearest one wins.
    for (const Element* p = &e; p; p = p->parent) {
      if (p->kind == NodeKind::help && !info.tooltip) info.tooltip = p->data<StringData>().text;
    }
    // Stops at the first parent that is not a modifier, so a label on a stack does not spread to
    // its children. Going outwards, the first value found is kept, which makes the innermost
    // modifier win.
    for (const Element* p = e.parent; p && isModifier(p->kind); p = p->parent) {
      if (p->kind != NodeKind::accessibility) continue;
      auto& a = p->data<AccessibilityData>();
      if (a.label && !info.accessibilityLabel) info.accessibilityLabel = a.label;
      if (a.value && !info.accessibilityValue) info.accessibilityValue = a.value;
      if (a.identifier && !info.identifier) info.identifier = a.identifier;
      // The flag in info cannot tell unset from false, so selectedSet keeps an outer true from
      // replacing an inner false.
      if (a.selected && !selectedSet) {
        info.selected = *a.selected;
        selectedSet = true;
      }
    }
    info.accessibilityHidden = hiddenFromTools(e);
    info.textSelectable = e.kind == NodeKind::text && e.env->textSelectable;
    if (!info.accessibilityLabel && !info.text.empty()) info.accessibilityLabel = info.text;
    // The toggle's live state replaces a value given by a modifier.
    if (e.kind == NodeKind::toggle)
      info.accessibilityValue.emplace(1, e.data<ToggleData>().isOn.get() ? '1' : '0');
    // A progress view without a value keeps what the modifiers gave; 0.456 is reported as "46%".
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

// Comparison is exact and respects case. A missing label or identifier matches nothing, not even
// an empty query value.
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

std::vector<NodeInfo> WindowHost::accessibilityElements() const {
  // Combined groups, outermost only, described by the modifiers stacked directly on them.
  struct Combined {
    const Element* element;
    NodeInfo info;
    // Set when a modifier names the group itself; its members' labels are then not appended.
    bool labelled = false;
    // Index in out reserved by the first member that is not hidden; it stays empty for a group
    // without one.
    std::optional<std::size_t> slot;
  };
  std::vector<Combined> groups;
  // Returns at the first combining node, so a group nested in it merges into the outer one.
  std::function<void(const Element&)> findGroups = [&](const Element& e) {
    if (e.kind == NodeKind::accessibility && e.data<AccessibilityData>().combine) {
      const Element* top = &e;
      while (top->parent && isModifier(top->parent->kind)) top = top->parent;
      Combined g{&e, {}};
      g.info.role = "group";
      g.info.frame = e.frame;
      g.info.path = e.path;
      g.info.enabled = e.env->enabled;
      g.info.accessibilityHidden = hiddenFromTools(e);
      // Starts at the outermost modifier of the stack, so those wrapped around the combining node
      // count too. The label, value and identifier found first, furthest out, are kept.
      for (const Element* m = top; m && isModifier(m->kind); m = m->child(0)) {
        if (m->kind != NodeKind::accessibility) continue;
        auto& a = m->data<AccessibilityData>();
        if (a.label && !g.info.accessibilityLabel) g.info.accessibilityLabel = a.label;
        if (a.value && !g.info.accessibilityValue) g.info.accessibilityValue = a.value;
        if (a.identifier && !g.info.identifier) g.info.identifier = a.identifier;
        if (a.selected) g.info.selected = *a.selected;
      }
      g.labelled = g.info.accessibilityLabel.has_value();
      groups.push_back(std::move(g));
      return;
    }
    for (auto& c : e.children) findGroups(*c);
  };
  auto& st = impl_->state;
  if (st.root) findGroups(*st.root);
  for (auto& l : st.layers) findGroups(*l.root);

  std::vector<NodeInfo> out;
  for (auto& n : collectNodes(st)) {
    if (n.accessibilityHidden) continue;
    // The slash keeps a group at path 0/1 from claiming a node at 0/12.
    auto g = std::find_if(groups.begin(), groups.end(),
                          [&](const Combined& c) { return n.path.starts_with(c.element->path + "/"); });
    if (g == groups.end()) {
      out.push_back(std::move(n));
      continue;
    }
    // The group stands where its first element would, with the texts and labels of all of them.
    if (!g->slot) {
      // An index stays valid when out reallocates; the empty entry is filled once all members have
      // been gathered.
      g->slot = out.size();
      out.emplace_back();
    }
    if (!n.text.empty()) g->info.text += (g->info.text.empty() ? "" : " ") + n.text;
    // Labels "Mute" and "Leave" become "Mute, Leave".
    if (!g->labelled && n.accessibilityLabel && !n.accessibilityLabel->empty())
      g->info.accessibilityLabel = g->info.accessibilityLabel
                                       ? *g->info.accessibilityLabel + ", " + *n.accessibilityLabel
                                       : *n.accessibilityLabel;
  }
  // A hidden group can have members that set hidden to false themselves, so its slot may exist.
  // Marking slots instead of erasing them keeps the other groups' indices right.
  std::vector<bool> drop(out.size(), false);
  for (auto& g : groups)
    if (g.slot) {
      out[*g.slot] = g.info;
      drop[*g.slot] = g.info.accessibilityHidden;
    }
  std::vector<NodeInfo> shown;
  for (std::size_t i = 0; i < out.size(); ++i)
    if (!drop[i]) shown.push_back(std::move(out[i]));
  return shown;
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

// Returns an empty string when the selected view no longer exists or is no longer a text.
std::string WindowHost::selectedText() const {
  auto& st = impl_->state;
  if (!st.textSelection) return {};
  auto* e = findPath(st.root.get(), st.textSelection->path);
  for (auto& l : st.layers)
    if (!e) e = findPath(l.root.get(), st.textSelection->path);
  if (!e || e->kind != NodeKind::text) return {};
  auto s = selectableText(*e);
  // The text may have become shorter since the selection was made: offsets 3 to 9 in a text of 5
  // bytes give bytes 3 and 4, and substr never starts past the end.
  auto a = std::min(std::size_t(st.textSelection->start()), s.size());
  auto b = std::min(std::size_t(st.textSelection->end()), s.size());
  return s.substr(a, b - a);
}

std::optional<std::string> WindowHost::visibleTooltip() const {
  return impl_->input.tooltip();
}

// True means that a node matched, not that anything reacted to the click.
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

// Without a match nothing is sent and the caller is not told, unlike click and hover.
void WindowHost::scroll(const Query& q, double dy) {
  update();
  auto n = find(q);
  if (!n) return;
  handle(MouseWheel{{n->frame.midX(), n->frame.midY()}, 0, dy, true});
  update();
}

}  // namespace quarro::platform::ui
