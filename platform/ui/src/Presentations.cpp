// Presented content is wrapped in its container look (sheet card, alert box, popover bubble, menu list) and
// resolved under a path named after the presenting view, so its state lasts while others come and go.
#include "Presentations.hpp"

#include <algorithm>
#include <cmath>

namespace quarro::platform::ui {

namespace {

// The least room a menu or popover keeps from the window's edges.
constexpr double layerMargin = 10;

View alertView(const PresentationData& d, const Theme& theme) {
  std::vector<View> buttons;
  auto presented = d.isPresented;
  auto list = d.buttons;
  if (list.empty()) list.push_back(AlertButton{"OK", ButtonRole::none, {}});
  int defaultIndex = defaultAlertButton(list);
  for (auto& b : list) {
    auto action = b.action;
    bool prominent = &b - list.data() == defaultIndex;
    auto label =
        Text(b.title)
            .font(Font::system(13, prominent ? FontWeight::medium : FontWeight::regular))
            .foregroundColor(b.role == ButtonRole::destructive ? theme.destructive
                             : prominent                       ? Color::white()
                                                               : theme.primaryText)
            .frame(FrameSpec{.maxWidth = infinity})
            .padding(EdgeInsets{5, 8, 5, 8})
            .background(RoundedRectangle(6).fill(prominent ? theme.accent : theme.controlBackground));
    buttons.push_back(Button(
        [presented, action] {
          presented.set(false);
          if (action) action();
        },
        label, b.role));
  }
  std::vector<View> body{
      Text(d.title).font(Font::system(13, FontWeight::bold)).multilineTextAlignment(TextAlignment::center)};
  if (!d.message.empty())
    body.push_back(Text(d.message).font(Font::system(11)).multilineTextAlignment(TextAlignment::center));
  body.push_back(VStack(8, HAlign::center, std::move(buttons)).padding(Edges::top, 6));
  return VStack(8, HAlign::center, std::move(body))
      .padding(16)
      .frame(260, std::nullopt)
      .background(RoundedRectangle(12).fill(theme.windowBackground))
      .overlay(RoundedRectangle(12).strokeBorder(theme.separator, 1));
}

// One row per action; the pointer and the arrow keys move one highlight.
View menuRow(const MenuItem& item, int index, bool imageSlot, WindowState& window, const Theme& theme) {
  bool destructive = item.role == ButtonRole::destructive;
  std::vector<View> label;
  // Titles line up when some rows have a symbol (a picker's checkmark) and others none.
  if (item.systemImage)
    label.push_back(Image(*item.systemImage).frame(16, std::nullopt));
  else if (imageSlot)
    label.push_back(Spacer().frame(16, 1));
  label.push_back(Text(item.title));
  label.push_back(Spacer(8));
  bool on = window.popup && window.popup->highlighted == index && !item.disabled;
  auto row = HStack(6, VAlign::center, label)
                 .foregroundColor(on            ? Color::white()
                                  : destructive ? theme.destructive
                                                : theme.primaryText)
                 .padding(EdgeInsets{4, 10, 4, 10})
                 .background(RoundedRectangle(5).fill(on ? theme.accent : Color::clear()))
                 .contentShape(Rectangle())
                 .onHover([&window, index](bool h) {
                   if (!h || !window.popup || window.popup->highlighted == index) return;
                   window.popup->highlighted = index;
                   window.invalidate();
                 });
  auto action = item.action;
  return Button([&window, action] { chooseMenuAction(window, action); }, row, item.role)
      .disabled(item.disabled)
      .opacity(item.disabled ? 0.4 : 1);
}

void addMenuRows(const std::vector<MenuItem>& list, bool imageSlot, WindowState& window, const Theme& theme,
                 std::vector<View>& rows, int& index) {
  for (auto& item : list) {
    if (item.kind == MenuItem::Kind::divider) {
      rows.push_back(Divider().padding(EdgeInsets{4, 0, 4, 0}));
    } else if (item.kind == MenuItem::Kind::section) {
      if (!rows.empty()) rows.push_back(Divider().padding(EdgeInsets{4, 0, 4, 0}));
      if (!item.title.empty())
        rows.push_back(Text(item.title)
                           .font(Font::system(11, FontWeight::semibold))
                           .foregroundColor(theme.secondaryText)
                           .padding(EdgeInsets{2, 10, 2, 10})
                           .frame(FrameSpec{.maxWidth = infinity, .alignment = Alignment::leading()}));
      addMenuRows(item.children, imageSlot, window, theme, rows, index);
    } else {
      rows.push_back(menuRow(item, index++, imageSlot, window, theme));
    }
  }
}

// A menu is at least as wide as the control that opened it (a picker stretched to its column).
View menuView(const std::vector<MenuItem>& items, WindowState& window, const Theme& theme,
              double ownerWidth) {
  std::vector<View> rows;
  int index = 0;
  std::vector<const MenuItem*> actions;
  actionableItems(items, actions);
  bool imageSlot =
      std::any_of(actions.begin(), actions.end(), [](auto* a) { return a->systemImage.has_value(); });
  addMenuRows(items, imageSlot, window, theme, rows, index);
  // A long menu (a country list) scrolls inside the window.
  return ScrollView(VStack(0, HAlign::leading, std::move(rows))
                        .padding(EdgeInsets{5, 5, 5, 5})
                        .frame(FrameSpec{.minWidth = std::max(160.0, ownerWidth)})
                        .fixedSize())
      .background(RoundedRectangle(8).fill(theme.controlBackground))
      .overlay(RoundedRectangle(8).strokeBorder(theme.separator, 1));
}

// Presented content starts from the window's values, with the presenter's theme and app-defined keys.
std::shared_ptr<const Environment> presentedEnvironment(const Environment& window,
                                                        const Environment& presenter) {
  auto env = std::make_shared<Environment>(window);
  env->theme = presenter.theme;
  env->font = presenter.theme.body;
  env->tint = presenter.theme.accent;
  env->tintChosen = false;
  env->custom = presenter.custom;
  return env;
}

void collectButtons(Element& e, std::vector<Element*>& out) {
  if (e.kind == NodeKind::button) out.push_back(&e);
  for (auto& c : e.children) collectButtons(*c, out);
}

// Scrolls the open menu so its highlighted row shows whole (to the top when nothing is highlighted).
void revealHighlighted(WindowState& window, LayoutEngine& engine, Layer& layer) {
  auto* scroll = firstOfKind(layer.root.get(), NodeKind::scroll);
  if (!scroll) return;
  auto& offset = window.scrollOffsets[scroll->path];
  std::vector<Element*> rows;
  collectButtons(*scroll, rows);
  int h = window.popup->highlighted;
  if (h < 0 || h >= int(rows.size())) {
    offset = 0;
  } else {
    auto& row = rows[std::size_t(h)]->frame;
    double top = row.y - scroll->frame.y + offset;
    if (top < offset) offset = top;
    if (top + row.height > offset + scroll->frame.height) offset = top + row.height - scroll->frame.height;
  }
  layoutLayer(window, engine, layer);
}

}  // namespace

void actionableItems(const std::vector<MenuItem>& items, std::vector<const MenuItem*>& out) {
  for (auto& item : items) {
    if (item.kind == MenuItem::Kind::section)
      actionableItems(item.children, out);
    else if (item.kind == MenuItem::Kind::action)
      out.push_back(&item);
  }
}

void chooseMenuAction(WindowState& window, std::function<void()> action) {
  window.popup.reset();
  window.invalidate();
  if (action) action();
}

int defaultAlertButton(const std::vector<AlertButton>& buttons) {
  for (std::size_t i = 0; i < buttons.size(); ++i)
    if (buttons[i].role == ButtonRole::none) return int(i);
  return buttons.size() == 1 ? 0 : -1;
}

void buildLayers(WindowState& window, Reconciler& reconciler, LayoutEngine& engine) {
  window.layers.clear();
  auto base = window.rootEnvironment();
  auto& pending = reconciler.pendingPresentations;
  for (std::size_t i = 0; i < pending.size(); ++i) {
    // A copy: resolving this layer may present more (an alert from a sheet) and grow the list.
    auto [data, anchor, presenter] = pending[i];
    auto env = presentedEnvironment(*base, *presenter);
    Layer layer{data.kind, data, anchor, nullptr};
    View content;
    switch (data.kind) {
      case PresentationData::Kind::alert:
      case PresentationData::Kind::confirmation:
        content = alertView(data, env->theme);
        layer.shadowRadius = 12;
        break;
      case PresentationData::Kind::sheet:
        layer.shadowRadius = 10;
        content = data.content()
                      .background(env->theme.windowBackground)
                      .clipShape(RoundedRectangle(10))
                      .border(env->theme.separator, 1, RoundedRectangle(10));
        break;
      case PresentationData::Kind::popover:
        layer.modal = false;
        layer.dims = false;
        layer.shadowRadius = 8;
        layer.arrow = PopoverArrow{.fill = env->theme.controlBackground, .stroke = env->theme.separator};
        content = data.content()
                      .background(env->theme.controlBackground, RoundedRectangle(8))
                      .border(env->theme.separator, 1, RoundedRectangle(8));
        break;
      case PresentationData::Kind::overlay:
        layer.dims = !data.wholeWindow;
        content = data.content();
        break;
    }
    // Named by the presenting view, not by position, so its state lasts when others come and go.
    layer.root = reconciler.resolve(content, env, "p" + anchor, nullptr, {});
    window.layers.push_back(std::move(layer));
    // Laid out at once: geometry readers inside it build late and may present more.
    layoutLayer(window, engine, window.layers.back());
  }
  // Alerts stand above every sheet, overlay and popover, whoever presented them.
  std::stable_partition(window.layers.begin(), window.layers.end(), [](const Layer& l) {
    return l.kind != PresentationData::Kind::alert && l.kind != PresentationData::Kind::confirmation;
  });
  if (window.popup) {
    Layer layer{PresentationData::Kind::popover, {}, window.popup->ownerPath, nullptr};
    layer.modal = false;
    layer.dims = false;
    layer.isMenu = true;
    layer.shadowRadius = 8;
    // The menu takes the look of the control that opened it.
    auto* owner = window.findElement(window.popup->ownerPath);
    auto menuEnv = owner ? presentedEnvironment(*base, *owner->env) : base;
    layer.root =
        reconciler.resolve(menuView(window.popup->items, window, menuEnv->theme, window.popup->anchor.width),
                           menuEnv, "menu", nullptr, {});
    window.layers.push_back(std::move(layer));
    layoutLayer(window, engine, window.layers.back());
    if (std::exchange(window.popup->reveal, false)) revealHighlighted(window, engine, window.layers.back());
  }
}

void layoutLayer(WindowState& window, LayoutEngine& engine, Layer& layer) {
  auto size = window.size;
  LayoutEngine::clearCaches(*layer.root);
  if (layer.kind == PresentationData::Kind::overlay) {
    // Over the presenting view only (the whole window when the root presents it, or when asked to).
    Rect over{0, 0, size.width, size.height};
    if (auto* a = window.findElement(layer.anchorPath); a && !layer.data.wholeWindow) over = a->frame;
    auto s = engine.sizeThatFits(*layer.root, ProposedSize::of(over.size()));
    s = {std::min(s.width, over.width), std::min(s.height, over.height)};
    engine.place(*layer.root, {over.x + (over.width - s.width) / 2, over.y + (over.height - s.height) / 2,
                               s.width, s.height});
    layer.area = over;
    return;
  }
  auto s = engine.sizeThatFits(*layer.root, {});
  // Menus, popovers and sheets keep a margin from the window's edges (menus clear of a page's scroll bar);
  // what does not fit is offered the room left, where a scroll view inside takes what its footer leaves.
  bool popover = layer.kind == PresentationData::Kind::popover;
  double margin = layer.isMenu || popover ? layerMargin : layer.kind == PresentationData::Kind::sheet ? 8 : 0;
  double arrowRoom = layer.arrow ? PopoverArrow::height : 0;
  Size room{std::max(0.0, size.width - 2 * margin), std::max(0.0, size.height - 2 * margin - arrowRoom)};
  s = {std::min(s.width, room.width), std::min(s.height, room.height)};
  s = engine.sizeThatFits(*layer.root, ProposedSize::of(s));
  Rect r{(size.width - s.width) / 2, (size.height - s.height) / 2, s.width, s.height};
  if (popover) {
    Rect anchor{size.width / 2, size.height / 2, 0, 0};
    UnitPoint at = layer.data.anchor;
    if (layer.isMenu && window.popup) {
      anchor = window.popup->anchor;
      at = {0, 1};
    } else if (auto* a = window.findElement(layer.anchorPath)) {
      anchor = a->frame;
    }
    double ax = anchor.x + anchor.width * at.x, ay = anchor.y + anchor.height * at.y;
    double lowest = std::max(margin, size.height - margin - s.height);
    r.x = std::clamp(layer.isMenu ? ax : ax - s.width / 2, margin,
                     std::max(margin, size.width - margin - s.width));
    double gap = 4 + arrowRoom;
    r.y = ay + gap;
    bool below = true;
    if (r.y + s.height > size.height - margin && anchor.y - s.height - gap >= margin) {
      r.y = anchor.y - s.height - gap;
      below = false;
    } else if (r.y + s.height > size.height - margin) {
      // Fits neither below nor above its control: as low as the window lets it.
      r.y = std::min(r.y, lowest);
    }
    if (layer.arrow) {
      double tipX = std::clamp(ax, r.x + 8 + PopoverArrow::halfBase, r.maxX() - 8 - PopoverArrow::halfBase);
      layer.arrow->pointsUp = below;
      layer.arrow->tip = {tipX, below ? r.y - PopoverArrow::height : r.maxY() + PopoverArrow::height};
      // A bubble pushed away from its control, or too small to carry one, has no arrow.
      double off = below ? r.y - gap - ay : anchor.y - gap - r.maxY();
      layer.arrow->shown = std::abs(off) < 0.5 && r.width >= 2 * (8 + PopoverArrow::halfBase);
    }
  } else if (layer.kind == PresentationData::Kind::sheet) {
    r.y = std::clamp(r.y, margin, 28.0);
  }
  engine.place(*layer.root, r);
  layer.area = r;
}

}  // namespace quarro::platform::ui
