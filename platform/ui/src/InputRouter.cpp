// Presses need content under the pointer (clear fills let clicks through); hover and tooltip regions are
// whole frames. A modal layer swallows clicks outside it, a transient one closes.
#include "InputRouter.hpp"

#include <algorithm>
#include <functional>

#include "FieldEditing.hpp"
#include "LayoutEngine.hpp"
#include "Presentations.hpp"
#include "TextEngine.hpp"
#include "TextSelection.hpp"

namespace quarro::platform::ui {

namespace {

// Text counts only when a run carries a link, so a press on a plain label inside a button passes
// outward to the button.
bool interactive(const Element& e) {
  switch (e.kind) {
    case NodeKind::button:
    case NodeKind::tap:
    case NodeKind::textField:
    case NodeKind::toggle:
    case NodeKind::picker:
    case NodeKind::menu:
    case NodeKind::rawInput:
      return true;
    case NodeKind::text:
      for (auto& r : e.data<TextData>().runs)
        if (r.link) return true;
      return false;
    default:
      return false;
  }
}

// A button or tap is absent here: it is hit through a child that has content. A contentShape
// counts by its whole frame, which makes the blank area around its child clickable.
bool hittableLeaf(const Element& e) {
  switch (e.kind) {
    case NodeKind::text:
    case NodeKind::image:
    case NodeKind::shape:
    case NodeKind::textField:
    case NodeKind::toggle:
    case NodeKind::picker:
    case NodeKind::progress:
    case NodeKind::video:
    case NodeKind::contentShape:
    case NodeKind::divider:
    case NodeKind::rawInput:
      return true;
    default:
      return false;
  }
}

// Fills out from the outermost element to the innermost: the leaf goes in first and each ancestor
// puts itself in front as the recursion returns. When the answer is false, out is unchanged.
bool hitChain(Element& e, Point p, Appearance appearance, std::vector<Element*>& out) {
  // Content cut off by a clip or scroll view can't be hit outside it. Other containers are not
  // tested against their own frame, so a child moved beyond its parent by an offset can still be
  // hit.
  if ((e.kind == NodeKind::clip || e.kind == NodeKind::scroll) && !e.frame.contains(p)) return false;
  if (e.kind == NodeKind::hitTesting && !e.data<BoolData>().value) return false;
  if (e.kind == NodeKind::opacity && e.data<NumberData>().value <= 0) return false;
  // Only the chosen alternative can be hit. The index is raised to 0 because chosen may be
  // negative.
  if (e.kind == NodeKind::viewThatFits) {
    auto* c = e.child(std::size_t(std::max(0, e.chosen)));
    if (c && hitChain(*c, p, appearance, out)) {
      out.insert(out.begin(), &e);
      return true;
    }
    return false;
  }
  std::vector<Element*> order;
  for (auto& c : e.children) order.push_back(c.get());
  // Child 0 is the content and child 1 lies behind it. After the swap the backward walk below
  // tries the content first, while an overlay keeps its order and has its decoration tried first.
  if (e.kind == NodeKind::background && order.size() == 2) std::swap(order[0], order[1]);
  // Later children lie on top, so they are tried first and the first hit ends the search.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    if (hitChain(**it, p, appearance, out)) {
      out.insert(out.begin(), &e);
      return true;
    }
  }
  if (e.frame.contains(p) && hittableLeaf(e)) {
    // Clear fills and outlines let clicks through to what lies beneath.
    if (e.kind == NodeKind::shape && (e.data<ShapeData>().color.resolve(appearance).a <= 0 ||
                                      e.data<ShapeData>().paint != ShapeData::Paint::fill))
      return false;
    out.insert(out.begin(), &e);
    return true;
  }
  return false;
}

// The innermost control wins, so a button within a tap area takes the press. A disabled control is
// returned as well: it stops the press from reaching the control around it, and callers must check
// enabled themselves.
Element* target(const std::vector<Element*>& chain) {
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    if (interactive(**it)) return *it;
  return nullptr;
}

// Unlike hitChain this visits all children instead of stopping at the first hit, so nested regions
// and overlapping siblings can be reported together.
void regionsAt(Element& e, Point p, std::vector<Element*>& out) {
  if ((e.kind == NodeKind::clip || e.kind == NodeKind::scroll) && !e.frame.contains(p)) return;
  if (e.kind == NodeKind::hitTesting && !e.data<BoolData>().value) return;
  if (e.kind == NodeKind::opacity && e.data<NumberData>().value <= 0) return;
  if (e.kind == NodeKind::viewThatFits) {
    if (auto* c = e.child(std::size_t(std::max(0, e.chosen)))) regionsAt(*c, p, out);
    return;
  }
  // Added before its children are visited, so an outer region comes ahead of those inside it; the
  // tooltip search relies on this to let the innermost one win.
  if ((e.kind == NodeKind::hover || e.kind == NodeKind::help) && e.frame.contains(p)) out.push_back(&e);
  for (auto& c : e.children) regionsAt(*c, p, out);
}

// The innermost scroll view under a point, looking inside clipped views only where they show.
Element* scrollUnder(Element& e, Point p) {
  if ((e.kind == NodeKind::clip || e.kind == NodeKind::scroll) && !e.frame.contains(p)) return nullptr;
  if (e.kind == NodeKind::hitTesting && !e.data<BoolData>().value) return nullptr;
  // Children are asked before the element itself, which makes the innermost scroll view the
  // answer.
  for (auto it = e.children.rbegin(); it != e.children.rend(); ++it)
    if (auto* found = scrollUnder(**it, p)) return found;
  return e.kind == NodeKind::scroll ? &e : nullptr;
}

// Asked only when target() found no control, so text with a link is pressed rather than selected.
Element* selectableTextIn(const std::vector<Element*>& chain) {
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    if ((*it)->kind == NodeKind::text && (*it)->env->textSelectable && (*it)->env->enabled) return *it;
  return nullptr;
}

// Runs the first enabled cancel button in depth-first order and stops there. A disabled one is
// passed over and the search goes on.
bool cancelButton(Element* e) {
  if (e->kind == NodeKind::button && e->data<ButtonData>().role == ButtonRole::cancel && e->env->enabled) {
    e->data<ButtonData>().action();
    return true;
  }
  for (auto& c : e->children)
    if (cancelButton(c.get())) return true;
  return false;
}

}  // namespace

// absorbed and layerOut are written only when a layer decides the outcome, so a caller must
// initialise them. An empty chain with absorbed unset means the click fell on a blank part of a
// layer or of the page.
std::vector<Element*> InputRouter::chainAt(Point p, bool* absorbed, Layer** layerOut) {
  std::vector<Element*> chain;
  auto& layers = window_.layers;
  for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
    // A point inside the layer ends the search even when no content is hit, so its blank parts
    // don't let a click through to the page.
    if (it->area.contains(p)) {
      hitChain(*it->root, p, window_.appearance, chain);
      if (layerOut) *layerOut = &*it;
      return chain;
    }
    // An overlay covers only the view that presents it: what lies outside takes clicks as usual.
    if (it->kind == PresentationData::Kind::overlay) continue;
    // Outside the topmost layer: a modal one swallows the click, a transient one closes.
    if (absorbed) *absorbed = true;
    if (layerOut) *layerOut = &*it;
    return chain;
  }
  // Reached when there are no layers, or when all of them are overlays that lie elsewhere.
  if (window_.root) hitChain(*window_.root, p, window_.appearance, chain);
  return chain;
}

std::vector<Element*> InputRouter::regionChainAt(Point p) {
  std::vector<Element*> chain;
  // Only the topmost layer tracks the pointer, and only inside it; outside an overlay, what lies beneath.
  for (auto it = window_.layers.rbegin(); it != window_.layers.rend(); ++it) {
    if (it->area.contains(p)) {
      regionsAt(*it->root, p, chain);
      return chain;
    }
    if (it->kind != PresentationData::Kind::overlay) return chain;
  }
  if (window_.root) regionsAt(*window_.root, p, chain);
  return chain;
}

void InputRouter::forgetLeftHovers() {
  // No leave action is called, since the element that held it is gone. A path now used by another
  // kind of element is dropped too, because updateHover reads HoverData from these paths without
  // checking the kind.
  std::erase_if(hovered_, [this](const std::string& path) {
    auto* e = window_.findElement(path);
    return !e || e->kind != NodeKind::hover;
  });
}

// Compares the regions under the pointer now with those of the last call, by path and not by
// pointer, because a rebuild may replace the elements in between.
void InputRouter::updateHover(Point p) {
  auto chain = regionChainAt(p);
  std::set<std::string> now;
  std::optional<std::string> tip;
  for (auto* e : chain) {
    if (e->kind == NodeKind::hover) now.insert(e->path);
    // Each later match replaces the earlier one, so the innermost help text wins; an empty one
    // leaves the outer text in place.
    if (e->kind == NodeKind::help && !e->data<StringData>().text.empty()) tip = e->data<StringData>().text;
  }
  // Leaves are reported before entries: moving from one region to another calls the first with
  // false, then the second with true. The element is looked up again each time, as an action may
  // have changed the tree.
  for (auto& path : hovered_)
    if (!now.contains(path))
      if (auto* e = window_.findElement(path)) e->data<HoverData>().action(false);
  for (auto& path : now)
    if (!hovered_.contains(path))
      if (auto* e = window_.findElement(path)) e->data<HoverData>().action(true);
  hovered_ = std::move(now);
  setTooltipCandidate(std::move(tip));
}

void InputRouter::setTooltipCandidate(std::optional<std::string> tip) {
  // The same text keeps the running timer, so moving about within a region doesn't start the 800
  // ms again. Neighbouring regions with equal text count as one.
  if (tip == tooltipCandidate_) return;
  tooltipCandidate_ = tip;
  // Must precede the reset below, which erases the knowledge that a tooltip is on screen and has
  // to be painted away.
  if (tooltipShown_) window_.repaint();
  tooltipShown_.reset();
  tooltipTimer_.invalidate();
  if (tip)
    tooltipTimer_ = dispatch::Timer::once(executor_, clock_, std::chrono::milliseconds(800), [this] {
      tooltipShown_ = tooltipCandidate_;
      window_.repaint();
    });
}

void InputRouter::recheckTooltip() {
  // With no candidate there is nothing to take back. A help region that appears under a resting
  // pointer therefore waits for the next move.
  if (!tooltipCandidate_) return;
  std::optional<std::string> tip;
  // With the pointer outside the window tip stays empty, which clears the candidate.
  if (window_.mouse)
    for (auto* e : regionChainAt(*window_.mouse))
      if (e->kind == NodeKind::help && !e->data<StringData>().text.empty()) tip = e->data<StringData>().text;
  setTooltipCandidate(std::move(tip));
}

// Only the innermost enabled raw-input view is asked. False means that there was none or that its
// handler declined, and the caller may go on with ordinary handling.
bool InputRouter::deliverRaw(const InputEvent& ev, const std::vector<Element*>& chain) {
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    if ((*it)->kind == NodeKind::rawInput && (*it)->env->enabled)
      return (*it)->data<RawInputData>().handler(ev, (*it)->frame);
  return false;
}

// Called on release, once mouseUp has found the pressed control under the pointer again and
// enabled.
void InputRouter::activate(Element& t, Point p) {
  switch (t.kind) {
    case NodeKind::button:
      if (auto& a = t.data<ButtonData>().action) a();
      break;
    case NodeKind::tap:
      if (auto& a = t.data<ActionData>().action) a();
      break;
    case NodeKind::toggle: {
      auto& b = t.data<ToggleData>().isOn;
      // Written through the binding, so the value lives with its owner; the invalidation then has
      // the views built again from it.
      b.set(!b.get());
      window_.invalidate();
      break;
    }
    case NodeKind::picker: {
      std::vector<MenuItem> items;
      auto& d = t.data<PickerData>();
      // The binding and each value are copied into the menu items, because the popup may stay open
      // while a rebuild replaces this element.
      auto selection = d.selection;
      auto current = selection.get();
      for (auto& o : d.options) {
        auto value = o.value;
        items.push_back(MenuItem::button(
            o.title, [selection, value] { selection.set(value); }, ButtonRole::none,
            o.value == current ? std::optional<std::string>("checkmark") : std::nullopt));
      }
      // Child 1 is the control face, so the menu is anchored to it and not to the label. A picker
      // without that child uses its whole frame.
      auto* face = t.child(1);
      window_.popup = Popup{t.path, std::move(items), face ? face->frame : t.frame};
      // The chosen option is highlighted and scrolled into view.
      for (std::size_t i = 0; i < d.options.size(); ++i)
        if (d.options[i].value == current) window_.popup->highlighted = int(i);
      window_.invalidate();
      break;
    }
    case NodeKind::menu:
      window_.popup = Popup{t.path, t.data<MenuData>().items, t.frame};
      window_.invalidate();
      break;
    case NodeKind::text: {
      // Laying the text out at its placed width gives the same line breaks, so the point, made
      // relative to the frame, maps to the right character.
      auto& tl = TextEngine::shared().layout(LayoutEngine::textRequest(t, t.frame.width));
      auto idx = TextEngine::shared().indexAt(tl, {p.x - t.frame.x, p.y - t.frame.y});
      if (!idx) break;
      // Turns the index over the whole text into a run by adding up lengths. With runs of 4 and 6
      // bytes, index 5 falls in the second, which covers 4 up to but not including 10.
      int pos = 0;
      for (auto& run : t.data<TextData>().runs) {
        int end = pos + int(run.text.size());
        if (*idx >= pos && *idx < end && run.link && window_.services.opener)
          window_.services.opener->openURL(*run.link);
        pos = end;
      }
      break;
    }
    default:
      break;
  }
}

// Candidates are tried in a fixed order: a layer that absorbs the click, a raw-input view,
// selectable text, a text field, then any other control, whose action waits for mouseUp.
void InputRouter::mouseDown(const MouseDown& m) {
  window_.mouse = m.location;
  bool absorbed = false;
  Layer* layer = nullptr;
  auto chain = chainAt(m.location, &absorbed, &layer);
  if (absorbed) {
    // The click that closes a layer does nothing else: the view beneath it is not pressed.
    if (layer && !layer->modal) window_.dismissLayer(*layer);
    return;
  }
  // A raw-input view that uses the press also takes the focus, so rawKeyTarget sends it the keys
  // that follow. If it declines, the press is handled like any other.
  if (deliverRaw(m, chain)) {
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
      if ((*it)->kind == NodeKind::rawInput) {
        window_.setFocus((*it)->path);
        break;
      }
    return;
  }
  auto* t = target(chain);
  if (!t && m.button == MouseButton::left)
    if (auto* text = selectableTextIn(chain)) return selectText(*text, m);
  // A press that didn't start or extend a selection ends the existing one, whichever button was
  // used.
  if (window_.textSelection) {
    window_.textSelection.reset();
    window_.repaint();
  }
  // A press on no control clears the focus. One on a disabled control, or with another button on a
  // control, leaves it where it is.
  if (!t || !t->env->enabled || m.button != MouseButton::left) {
    if (!t) window_.setFocus("");
    return;
  }
  if (t->kind == NodeKind::textField) {
    window_.setFocus(t->path);
    int at = fieldIndexAt(*t, m.location);
    // Creates the edit state on the first press in this field.
    auto& ed = window_.edits[t->path];
    ed.cursor = at;
    // With Shift the old anchor stays, so the selection stretches from there to the pressed
    // position.
    if (!has(m.modifiers, Modifiers::shift)) ed.anchor = at;
    // Two or more clicks select the whole field, replacing the cursor and anchor just set.
    if (m.clicks >= 2) ed = {int(t->data<TextFieldData>().text.get().size()), 0};
    window_.repaint();
    return;
  }
  // Only the path is remembered. It still identifies the control at release if a rebuild has
  // replaced the element meanwhile.
  window_.pressedPath = t->path;
  // A styled button draws its pressed look itself: it is built again.
  if (t->styled)
    window_.invalidate();
  else
    window_.repaint();
}

void InputRouter::selectText(Element& text, const MouseDown& m) {
  auto s = selectableText(text);
  int at = textCaretAt(text, m.location);
  auto& selection = window_.textSelection;
  // One click places the caret and starts a drag, two select the word around it, three or more
  // select the whole text.
  if (m.clicks >= 3) {
    selection = TextSelectionState{text.path, 0, int(s.size())};
  } else if (m.clicks == 2) {
    auto [a, b] = wordAround(s, at);
    selection = TextSelectionState{text.path, a, b};
  } else if (has(m.modifiers, Modifiers::shift) && selection && selection->path == text.path) {
    // The anchor stays and only the moving end follows. This needs a selection in the same text; a
    // Shift-click in another one starts afresh.
    selection->cursor = at;
    selection->dragging = true;
  } else {
    selection = TextSelectionState{text.path, at, at, true};
  }
  // Taking the focus from any field matters for copying: keyDown reaches selectionKey only when no
  // field is focused.
  window_.setFocus("");
  window_.repaint();
}

void InputRouter::dragSelection(Point to) {
  auto& selection = window_.textSelection;
  // Runs on each mouse move, so it leaves at once unless a drag is under way.
  if (!selection || !selection->dragging) return;
  auto* text = window_.findElement(selection->path);
  // The path is resolved anew because the tree may have been rebuilt during the drag; it may be
  // gone or belong to something other than text.
  if (!text || text->kind != NodeKind::text) return;
  int at = textCaretAt(*text, to);
  // A move within the same caret position needs no repaint.
  if (at == selection->cursor) return;
  selection->cursor = at;
  window_.repaint();
}

bool InputRouter::selectionKey(const KeyDown& k) {
  auto& selection = window_.textSelection;
  // Control and Command are both accepted, so the shortcuts don't depend on the platform.
  bool cmd = has(k.modifiers, Modifiers::control) || has(k.modifiers, Modifiers::command);
  if (!selection || !cmd || k.key != Key::character) return false;
  auto* text = window_.findElement(selection->path);
  if (!text || text->kind != NodeKind::text) return false;
  auto s = selectableText(*text);
  if (k.character == 'a') {
    selection->anchor = 0;
    selection->cursor = int(s.size());
    window_.repaint();
    return true;
  }
  if (k.character != 'c') return false;
  // The text may have become shorter since it was selected. A selection of 3 to 12 in a text that
  // now has 8 bytes copies 3 to 8.
  int a = std::min(selection->start(), int(s.size())), b = std::min(selection->end(), int(s.size()));
  if (a < b && window_.services.clipboard)
    window_.services.clipboard->setText(s.substr(std::size_t(a), std::size_t(b - a)));
  // The key counts as used even when the selection is empty and nothing was copied.
  return true;
}

void InputRouter::mouseUp(const MouseUp& m) {
  window_.mouse = m.location;
  // Done before the release is offered to anyone, so a drag ends even if a raw-input view takes
  // the event.
  if (window_.textSelection) window_.textSelection->dragging = false;
  auto chain = chainAt(m.location);
  // A release anywhere reaches the raw-input view that has focus, so no button stays down on its side.
  if (auto* raw = rawKeyTarget(); raw && std::find(chain.begin(), chain.end(), raw) == chain.end())
    raw->data<RawInputData>().handler(m, raw->frame);
  // A raw-input view under the pointer is told here. The step above leaves it out when it is in
  // the chain, so it doesn't get the release twice.
  if (deliverRaw(m, chain)) return;
  // Cleared wherever the release lands, so a control doesn't keep its pressed look after the
  // pointer was dragged off it.
  auto pressed = std::exchange(window_.pressedPath, "");
  if (pressed.empty()) return;
  if (auto* p = window_.findElement(pressed); p && p->styled)
    window_.invalidate();
  else
    window_.repaint();
  // Press and release must find the same path: pressing one button and letting go over another
  // activates neither.
  auto* t = target(chain);
  if (t && t->path == pressed && t->env->enabled) activate(*t, m.location);
}

void InputRouter::wheel(const MouseWheel& w) {
  auto chain = chainAt(w.location);
  if (deliverRaw(w, chain)) return;
  // Over a scroll view's empty space the wheel still scrolls it.
  if (std::none_of(chain.begin(), chain.end(), [](Element* e) { return e->kind == NodeKind::scroll; }))
    if (auto* scope = window_.topScope())
      for (auto* e = scrollUnder(*scope, w.location); e; e = e->parent) chain.insert(chain.begin(), e);
  // From the innermost scroll view outward. The first one found takes the wheel and ends the loop,
  // even when it is already at its limit.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    auto* e = *it;
    if (e->kind != NodeKind::scroll) continue;
    bool vertical = e->data<ScrollData>().axis == Axis::vertical;
    // A notched wheel counts steps of 24 units, while precise deltas are used as they come. A
    // notched dy of -2 gives -48, which moves the offset forward by 48.
    double delta = (vertical ? w.dy : w.dx) * (w.precise ? 1 : 24);
    double content = vertical ? e->contentSize.height : e->contentSize.width;
    double view = vertical ? e->frame.height : e->frame.width;
    // A scroll view not scrolled before gets an entry at 0.
    double& off = window_.scrollOffsets[e->path];
    double next = off - delta;
    // Tested before clamping, and the stored offset never goes below 0, so small pulls don't add
    // up. From offset 0, one precise delta of 61 refreshes and one of 60 does not.
    if (next < -60 && w.precise) {
      // Pulled past the top: the refresh action, if the scroll view has one.
      for (const Element* p = e->parent; p; p = p->parent)
        if (p->kind == NodeKind::refreshable) {
          p->data<ActionData>().action();
          break;
        }
    }
    // Content of 500 in a view of 300 allows 0 to 200. Content shorter than the view stays at 0.
    off = std::clamp(next, 0.0, std::max(0.0, content - view));
    // Scrolling moves the placed views without building them again, so a new layout is enough.
    window_.layoutDirty = true;
    window_.repaint();
    return;
  }
}

// The open popup comes first, then the focused field's exit command, the topmost layer, and last
// the page. While a layer is up, the page's own exit command is not considered.
bool InputRouter::escape() {
  if (window_.popup) {
    window_.popup.reset();
    window_.invalidate();
    return true;
  }
  // A focused field speaks first, unless a layer above it (an alert, a popover) is showing.
  if (auto* f = focusedField(window_)) {
    for (auto* p = f; p; p = p->parent)
      if (p->kind == NodeKind::exitCommand) {
        p->data<ActionData>().action();
        return true;
      }
  }
  if (!window_.layers.empty()) {
    auto& top = window_.layers.back();
    if (top.kind == PresentationData::Kind::alert || top.kind == PresentationData::Kind::confirmation) {
      // top refers into window_.layers, so the binding and the cancel action are copied out before
      // closing can change that list.
      auto presented = top.data.isPresented;
      std::function<void()> cancel;
      for (auto& b : top.data.buttons)
        if (b.role == ButtonRole::cancel) cancel = b.action;
      presented.set(false);
      window_.invalidate();
      // Runs after the alert is closed, so an action that presents it again isn't undone by the
      // set(false).
      if (cancel) cancel();
      return true;
    }
    if (top.kind == PresentationData::Kind::popover) {
      window_.dismissLayer(top);
      return true;
    }
    // A layer of another kind uses its exit command and falls back on its first enabled cancel
    // button. With neither, the key is left unused here.
    if (auto* ex = firstOfKind(top.root.get(), NodeKind::exitCommand)) {
      ex->data<ActionData>().action();
      return true;
    }
    return cancelButton(top.root.get());
  }
  if (auto* ex = firstOfKind(window_.root.get(), NodeKind::exitCommand)) {
    ex->data<ActionData>().action();
    return true;
  }
  return false;
}

bool InputRouter::alertDefault() {
  // Requires at least one layer; keyDown checks this before calling.
  auto& top = window_.layers.back();
  if (top.kind != PresentationData::Kind::alert && top.kind != PresentationData::Kind::confirmation)
    return false;
  auto list = top.data.buttons;
  // An alert without buttons is treated as having one OK button with no action, so Return can
  // still close it.
  if (list.empty()) list.push_back(AlertButton{"OK", ButtonRole::none, {}});
  int index = defaultAlertButton(list);
  // Without a default button Return is not used here and goes on to the focused field.
  if (index < 0) return false;
  auto presented = top.data.isPresented;
  auto action = list[std::size_t(index)].action;
  presented.set(false);
  window_.invalidate();
  if (action) action();
  return true;
}

// Once anything has the focus only that element is considered, so typing in a field is not taken
// by a raw-input view elsewhere on the page.
Element* InputRouter::rawKeyTarget() {
  if (!window_.focusedPath.empty()) {
    auto* e = window_.findElement(window_.focusedPath);
    return e && e->kind == NodeKind::rawInput && e->env->enabled ? e : nullptr;
  }
  // Without focus, an open layer or popup keeps keys away from the page's raw-input view.
  if (!window_.layers.empty() || window_.popup) return nullptr;
  auto* e = firstOfKind(window_.root.get(), NodeKind::rawInput);
  return e && e->env->enabled ? e : nullptr;
}

// Tab walks the enabled fields of the topmost layer in reading order; Shift-Tab walks back.
bool InputRouter::moveFocus(bool backwards) {
  std::vector<Element*> fields;
  std::function<void(Element*)> walk = [&](Element* e) {
    if (e->kind == NodeKind::textField && e->env->enabled) fields.push_back(e);
    // Follows only the alternative on display, so Tab can't land in a field that isn't shown.
    if (e->kind == NodeKind::viewThatFits) {
      if (auto* c = e->child(std::size_t(std::max(0, e->chosen)))) walk(c);
      return;
    }
    for (auto& c : e->children) walk(c.get());
  };
  if (auto* scope = window_.topScope()) walk(scope);
  if (fields.empty()) return false;
  auto it =
      std::find_if(fields.begin(), fields.end(), [&](Element* e) { return e->path == window_.focusedPath; });
  std::size_t next = 0;
  if (it != fields.end()) {
    auto i = std::size_t(it - fields.begin());
    // Wraps at both ends: with three fields, going back from 0 gives (0 + 2) % 3 = 2, and forward
    // from 2 gives 0. Adding the size before subtracting keeps the unsigned value from running
    // below zero.
    next = backwards ? (i + fields.size() - 1) % fields.size() : (i + 1) % fields.size();
  } else if (backwards) {
    // When no field in the list has the focus, Tab starts at the first and Shift-Tab at the last.
    next = fields.size() - 1;
  }
  window_.setFocus(fields[next]->path);
  auto len = int(fields[next]->data<TextFieldData>().text.get().size());
  window_.edits[fields[next]->path] = {len, 0};  // the whole text selected, as the platform does on Tab
  return true;
}

// Arrows, Page Up/Down, Home and End move the highlight over the enabled actions; Return chooses it.
bool InputRouter::menuKey(const KeyDown& k) {
  // Requires an open popup. The highlight is an index into the list gathered below, not into
  // popup.items, so both menu methods must gather it the same way.
  auto& popup = *window_.popup;
  std::vector<const MenuItem*> actions;
  actionableItems(popup.items, actions);
  int n = int(actions.size());
  if (k.key == Key::returnKey || k.key == Key::space) {
    // With nothing highlighted, or a disabled action, the key is still used up and the menu stays
    // open.
    if (popup.highlighted >= 0 && popup.highlighted < n && !actions[std::size_t(popup.highlighted)]->disabled)
      chooseMenuAction(window_, actions[std::size_t(popup.highlighted)]->action);
    return true;
  }
  // from is the starting place and step the direction in which disabled actions are skipped.
  int step = 0, from = popup.highlighted;
  switch (k.key) {
    case Key::down:
      step = 1;
      break;
    case Key::up:
      step = -1;
      // With nothing highlighted, Up starts just past the end, so the last action is tried first.
      if (from < 0) from = n;
      break;
    case Key::pageDown:
      step = 1;
      // Jumps nine places but not past the last action: 2 of 20 becomes 11, and 15 becomes 19.
      from = std::min(n - 1, std::max(from, 0) + 9);
      break;
    case Key::pageUp:
      step = -1;
      from = std::max(0, from - 9);
      break;
    case Key::home:
      step = 1;
      from = -1;
      break;
    case Key::end:
      step = -1;
      from = n;
      break;
    default:
      return false;
  }
  // A page jump has already put from on its target; for the other keys from is one step short of
  // the first candidate.
  int at = from + (k.key == Key::pageDown || k.key == Key::pageUp ? 0 : step);
  while (at >= 0 && at < n && actions[std::size_t(at)]->disabled) at += step;
  // Running off either end leaves the highlight where it was: arrows don't wrap around.
  if (at >= 0 && at < n && at != popup.highlighted) {
    popup.highlighted = at;
    popup.reveal = true;
    window_.invalidate();
  }
  return true;
}

// Typing in an open menu highlights the next action whose title starts with what was typed.
bool InputRouter::menuTypeahead(const std::string& typed) {
  if (typed.empty()) return false;
  auto& popup = *window_.popup;
  std::vector<const MenuItem*> actions;
  actionableItems(popup.items, actions);
  auto lower = [](std::string s) {
    // std::tolower is undefined for negative values other than EOF, which bytes outside ASCII give
    // where char is signed; hence the cast.
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  auto prefix = lower(typed);
  int n = int(actions.size());
  // The text is used up even when the menu has no actions; leaving here also avoids a modulo by
  // zero below.
  if (n == 0) return true;
  // Begins after the highlighted action and tries that one last. With five actions and 3
  // highlighted the order is 4, 0, 1, 2, 3, so typing the same letter again moves through its
  // matches.
  for (int i = 1; i <= n; ++i) {
    int at = (std::max(popup.highlighted, -1) + i) % n;
    auto& item = *actions[std::size_t(at)];
    if (!item.disabled && lower(item.title).starts_with(prefix)) {
      popup.highlighted = at;
      popup.reveal = true;
      window_.invalidate();
      return true;
    }
  }
  return true;
}

// A raw-input target takes all keys and its answer is final. Otherwise an unused key falls through
// in this order, so Escape, which menuKey declines, still reaches escape() and closes the popup.
bool InputRouter::keyDown(const KeyDown& k) {
  if (auto* raw = rawKeyTarget()) return raw->data<RawInputData>().handler(k, raw->frame);
  if (window_.popup && menuKey(k)) return true;
  if (k.key == Key::escape && escape()) return true;
  if (k.key == Key::returnKey && !window_.layers.empty() && alertDefault()) return true;
  // Tab ends here even when there is no field to move to, so it isn't typed into a field.
  if (k.key == Key::tab) return moveFocus(has(k.modifiers, Modifiers::shift));
  auto* f = focusedField(window_);
  if (!f) return selectionKey(k);
  return editField(window_, *f, k);
}

void InputRouter::handle(const InputEvent& ev) {
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, MouseDown>) {
          mouseDown(e);
        } else if constexpr (std::is_same_v<T, MouseUp>) {
          mouseUp(e);
        } else if constexpr (std::is_same_v<T, MouseMove>) {
          window_.mouse = e.location;
          // The drag is updated before hover and raw delivery, so neither outcome can hold it up.
          dragSelection(e.location);
          updateHover(e.location);
          deliverRaw(e, chainAt(e.location));
        } else if constexpr (std::is_same_v<T, MouseWheel>) {
          wheel(e);
        } else if constexpr (std::is_same_v<T, MouseLeaveWindow>) {
          window_.mouse.reset();
          // A point far outside any frame makes updateHover report a leave for the hovered regions
          // and drop the tooltip.
          updateHover({-1e9, -1e9});
          if (auto* raw = rawKeyTarget()) raw->data<RawInputData>().handler(e, raw->frame);
        } else if constexpr (std::is_same_v<T, MouseEnterWindow>) {
          // The stream view hides the cursor while the pointer is over it.
          if (auto* raw = rawKeyTarget()) raw->data<RawInputData>().handler(e, raw->frame);
        } else if constexpr (std::is_same_v<T, KeyDown>) {
          keyDown(e);
        } else if constexpr (std::is_same_v<T, KeyUp> || std::is_same_v<T, WindowFocus>) {
          if (auto* raw = rawKeyTarget()) raw->data<RawInputData>().handler(e, raw->frame);
        } else if constexpr (std::is_same_v<T, TextInput>) {
          // An open popup takes typed text even when nothing matches, so none of it reaches the
          // field behind the menu.
          if (window_.popup)
            menuTypeahead(e.text);
          else if (auto* f = focusedField(window_))
            replaceSelection(window_, *f, e.text);
          else if (auto* raw = rawKeyTarget())
            raw->data<RawInputData>().handler(e, raw->frame);
        }
      },
      ev);
}

}  // namespace quarro::platform::ui
