// A window's contents: resolving views into elements with state kept by identity, running lifecycle
// effects, presenting sheets, alerts, popovers and menus, routing input, and answering tree queries.
#include "quarro/platform/ui/WindowHost.hpp"

#include <cairo.h>
#include <pango/pangocairo.h>
#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/system/system_error.hpp>

#include <map>
#include <set>
#include <unordered_map>

#include "Element.hpp"
#include "LayoutEngine.hpp"
#include "Painter.hpp"
#include "TextEngine.hpp"
#include "quarro/platform/dispatch/Timer.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"

namespace quarro::platform::ui {

namespace {

bool isModifier(NodeKind k) {
  return k >= NodeKind::padding;
}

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

// Byte offsets of grapheme boundaries, so editing never splits a character.
int graphemeStep(const std::string& text, int from, bool forward) {
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), int64_t(text.size()), &status);
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  int result = from;
  if (U_SUCCESS(status) && it) {
    it->setText(ut, status);
    int32_t b = forward ? it->following(from) : it->preceding(from);
    result = b == icu::BreakIterator::DONE ? (forward ? int(text.size()) : 0) : int(b);
  }
  utext_close(ut);
  return std::clamp(result, 0, int(text.size()));
}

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

// The button an alert gives Return to: the first plain one, or the only one there is.
int defaultAlertButton(const std::vector<AlertButton>& buttons) {
  for (std::size_t i = 0; i < buttons.size(); ++i)
    if (buttons[i].role == ButtonRole::none) return int(i);
  return buttons.size() == 1 ? 0 : -1;
}

struct StateEntry {
  std::vector<std::shared_ptr<std::any>> slots;
  bool seen = false;
};

struct TaskEntry {
  std::string id;
  std::shared_ptr<boost::asio::cancellation_signal> signal;
};

struct ReceiveEntry {
  AnyPublisher* publisher = nullptr;
  Subscription subscription;
  std::shared_ptr<std::function<void(const std::any&)>> handler;
};

struct Layer {
  PresentationData::Kind kind;
  PresentationData data;
  std::string anchorPath;
  std::unique_ptr<Element> root;
  bool modal = true;
  bool dims = true;
  bool isMenu = false;
};

}  // namespace

struct WindowHost::Impl {
  boost::asio::any_io_executor executor;
  dispatch::Clock& clock;
  std::function<View()> rootFn;
  WindowServices services;
  Size size{800, 600};
  Appearance appearance = Appearance::light;
  std::function<void()> onInvalidate;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  std::unique_ptr<Element> root;
  std::vector<Layer> layers;
  std::vector<std::pair<PresentationData, std::string>> pendingPresentations;

  bool invalid = true, layoutDirty = true, paintDirty = true, wasAnimating = false;
  int rebuilds = 0;

  std::unordered_map<std::string, StateEntry> states;
  std::map<std::string, std::function<void()>> lifecycle, newLifecycle;
  std::vector<std::function<void()>> appearing;
  std::map<std::string, std::any> changeValues;
  std::vector<std::pair<const ChangeData*, std::string>> changesSeen;
  std::map<std::string, TaskEntry> tasks;
  std::set<std::string> tasksSeen;
  std::map<std::string, ReceiveEntry> receives;
  std::set<std::string> receivesSeen;
  std::map<const ObservableObject*, std::shared_ptr<ObservableObject::Listener>> observed;
  std::map<std::string, Binding<bool>> focusBindings;

  // Interaction state, by element path.
  std::string pressedPath, focusedPath;
  std::set<std::string> hovered;
  std::map<std::string, EditState> edits;
  std::map<std::string, double> scrollOffsets;
  std::optional<Point> mouse;
  std::optional<std::string> tooltipCandidate, tooltipShown;
  dispatch::Timer tooltipTimer;

  struct Popup {
    std::string ownerPath;
    std::vector<MenuItem> items;
    Rect anchor;
  };
  std::optional<Popup> popup;

  struct ImageEntry {
    bool done = false;
    std::shared_ptr<const Bitmap> bitmap;
  };
  std::map<std::string, ImageEntry> images;
  std::set<std::string> loading;

  LayoutEngine engine{[this](const View& v, Element& parent) {
                        return resolve(v, parent.env, parent.path + "/g", &parent, {});
                      },
                      [this](const std::string& path) {
                        auto it = scrollOffsets.find(path);
                        return it == scrollOffsets.end() ? 0.0 : it->second;
                      }};

  Impl(boost::asio::any_io_executor executor_, dispatch::Clock& clock_, std::function<View()> fn)
      : executor(std::move(executor_)), clock(clock_), rootFn(std::move(fn)) {}
  ~Impl() {
    *alive = false;
    for (auto& [path, t] : tasks) t.signal->emit(boost::asio::cancellation_type::all);
  }

  void invalidate() {
    invalid = true;
    if (onInvalidate) onInvalidate();
  }
  std::function<void()> invalidator() {
    std::weak_ptr<bool> weak = alive;
    return [this, weak] {
      if (auto a = weak.lock(); a && *a) invalidate();
    };
  }
  void repaint() {
    paintDirty = true;
    if (onInvalidate) onInvalidate();
  }

  // ---- building ----

  struct Context final : BuildContext {
    Impl* host;
    std::string path;
    std::shared_ptr<const Environment> env;
    std::size_t next = 0;
    Context(Impl* h, std::string p, std::shared_ptr<const Environment> e)
        : host(h), path(std::move(p)), env(std::move(e)) {}
    const Environment& environment() const override { return *env; }
    dispatch::Clock& clock() override { return host->clock; }
    void openURL(const std::string& url) override {
      if (host->services.openURL) host->services.openURL(url);
    }
    std::shared_ptr<std::any> stateSlot(std::function<std::any()> initial) override {
      auto& entry = host->states[path];
      entry.seen = true;
      if (next < entry.slots.size()) return entry.slots[next++];
      entry.slots.push_back(std::make_shared<std::any>(initial()));
      ++next;
      return entry.slots.back();
    }
    std::function<void()> invalidator() override { return host->invalidator(); }
  };

  // Modifiers that a group hands to each of its children; effects and presentations stay whole.
  static bool distributes(NodeKind k) {
    switch (k) {
      case NodeKind::presentation:
      case NodeKind::task:
      case NodeKind::appear:
      case NodeKind::change:
      case NodeKind::receive:
      case NodeKind::identity:
      case NodeKind::focus:
      case NodeKind::submit:
      case NodeKind::exitCommand:
      case NodeKind::refreshable:
        return false;
      default:
        return isModifier(k);
    }
  }

  static bool wrapsGroup(const ViewNode& n) {
    if (n.kind == NodeKind::group) return true;
    return distributes(n.kind) && !n.children.empty() && wrapsGroup(n.children[0].node());
  }

  static void flatten(const std::vector<View>& in, std::vector<View>& out) {
    for (auto& v : in) {
      auto& n = v.node();
      if (n.kind == NodeKind::group) {
        flatten(n.children, out);
      } else if (wrapsGroup(n)) {
        // A modified group: each member takes the modifier and joins this container on its own.
        std::vector<View> members;
        flatten({n.children[0]}, members);
        for (auto& m : members) out.push_back(makeView(n.kind, n.payload, {m}));
      } else {
        out.push_back(v);
      }
    }
  }

  static std::string childKey(const View& v, std::size_t index) {
    // An explicit identity wins over the position (ForEach rows keep state when rows move).
    const ViewNode* n = &v.node();
    while (n->kind == NodeKind::environment && !n->children.empty()) n = &n->children[0].node();
    if (n->kind == NodeKind::identity) return "#" + n->as<StringData>().text;
    return std::to_string(index);
  }

  std::unique_ptr<Element> element(const View& v, std::shared_ptr<const Environment> env, std::string path,
                                   Element* parent, std::optional<Axis> axis) {
    auto e = std::make_unique<Element>();
    e->node = v.nodePtr();
    e->kind = v.node().kind;
    e->env = std::move(env);
    e->path = std::move(path);
    e->parent = parent;
    e->stackAxis = axis;
    return e;
  }

  void resolveChildren(Element& e, const std::vector<View>& children, std::optional<Axis> axis) {
    std::vector<View> flat;
    flatten(children, flat);
    for (std::size_t i = 0; i < flat.size(); ++i)
      e.children.push_back(resolve(flat[i], e.env, e.path + "/" + childKey(flat[i], i), &e, axis));
  }

  View toggleFace(const Element& e) {
    auto& d = e.data<ToggleData>();
    bool on = d.isOn.get();
    bool small = e.env->controlSize == ControlSize::small;
    double w = small ? 26 : 32, h = small ? 15 : 18;
    return ZStack({Capsule().fill(on ? e.env->tint : Color::dynamic(0x48484A, 0xD9D9DE)),
                   Circle().fill(Color::white()).frame(h - 4, h - 4).padding(2)},
                  on ? Alignment::trailing() : Alignment::leading())
        .frame(w, h);
  }

  View pickerFace(const Element& e) {
    auto& d = e.data<PickerData>();
    auto sel = d.selection.get();
    std::string title;
    for (auto& o : d.options)
      if (o.value == sel) title = o.title;
    return HStack({Text(title).lineLimit(1), Image("chevron.up.chevron.down").font(Font::system(9))},
                  VAlign::center, 6)
        .padding(EdgeInsets{3, 8, 3, 6})
        .background(RoundedRectangle(5).fill(Color::controlBackground()))
        .overlay(RoundedRectangle(5).strokeBorder(Color::separator(), 1));
  }

  std::unique_ptr<Element> resolve(const View& v, std::shared_ptr<const Environment> env,
                                   const std::string& path, Element* parent, std::optional<Axis> axis) {
    auto& n = v.node();
    switch (n.kind) {
      case NodeKind::environment: {
        auto copy = std::make_shared<Environment>(*env);
        n.as<EnvironmentData>().change(*copy);
        return resolve(n.children[0], copy, path, parent, axis);
      }
      case NodeKind::group: {
        auto e = element(makeView(NodeKind::vstack, StackData{}, n.children), env, path, parent, axis);
        resolveChildren(*e, n.children, Axis::vertical);
        return e;
      }
      default:
        break;
    }
    auto e = element(v, env, path, parent, axis);
    switch (n.kind) {
      case NodeKind::hstack:
        resolveChildren(*e, n.children, Axis::horizontal);
        break;
      case NodeKind::vstack:
        resolveChildren(*e, n.children, Axis::vertical);
        break;
      case NodeKind::zstack:
      case NodeKind::grid:
      case NodeKind::viewThatFits:
      case NodeKind::customLayout:
        resolveChildren(*e, n.children, std::nullopt);
        break;
      case NodeKind::component: {
        auto& d = n.as<ComponentData>();
        Context ctx(this, path, env);
        View body = d.body(ctx);
        e->children.push_back(
            resolve(body, env, path + "/" + (d.typeName.empty() ? "c" : d.typeName), e.get(), axis));
        break;
      }
      case NodeKind::image: {
        auto& d = n.as<ImageData>();
        if (d.asyncContent) {
          // An empty address shows the placeholder and loads nothing.
          std::shared_ptr<const Bitmap> bitmap;
          if (!d.url.empty()) {
            if (auto it = images.find(d.url); it != images.end()) {
              bitmap = it->second.bitmap;
            } else if (services.loadImage && loading.insert(d.url).second) {
              std::weak_ptr<bool> weak = alive;
              auto url = d.url;
              services.loadImage(url, [this, weak, url](std::shared_ptr<const Bitmap> loaded) {
                if (auto a = weak.lock(); !a || !*a) return;
                loading.erase(url);
                images[url] = ImageEntry{true, std::move(loaded)};
                invalidate();
              });
            }
          }
          View shown = bitmap ? d.asyncContent(*bitmap) : d.placeholder;
          e->children.push_back(resolve(shown, env, path + "/a", e.get(), axis));
        }
        break;
      }
      case NodeKind::toggle: {
        auto& d = n.as<ToggleData>();
        e->children.push_back(
            resolve(d.label.empty() ? View() : Text(d.label), env, path + "/l", e.get(), {}));
        e->children.push_back(resolve(toggleFace(*e), env, path + "/f", e.get(), {}));
        break;
      }
      case NodeKind::picker: {
        auto& d = n.as<PickerData>();
        e->children.push_back(
            resolve(d.label.empty() ? View() : Text(d.label), env, path + "/l", e.get(), {}));
        e->children.push_back(resolve(pickerFace(*e), env, path + "/f", e.get(), {}));
        break;
      }
      case NodeKind::background:
      case NodeKind::overlay:
        e->children.push_back(
            resolve(n.children[0], env, path + "/" + std::to_string(int(n.kind)), e.get(), axis));
        e->children.push_back(resolve(n.as<DecorationData>().view, env, path + "/d", e.get(), {}));
        break;
      case NodeKind::presentation:
        if (n.as<PresentationData>().isPresented.get())
          pendingPresentations.emplace_back(n.as<PresentationData>(), path);
        e->children.push_back(
            resolve(n.children[0], env, path + "/" + std::to_string(int(n.kind)), e.get(), axis));
        break;
      case NodeKind::appear: {
        auto& d = n.as<AppearData>();
        if (!lifecycle.contains(path) && d.onAppear) appearing.push_back(d.onAppear);
        newLifecycle[path] = d.onDisappear;
        e->children.push_back(
            resolve(n.children[0], env, path + "/" + std::to_string(int(n.kind)), e.get(), axis));
        break;
      }
      case NodeKind::change:
        changesSeen.emplace_back(&n.as<ChangeData>(), path);
        e->children.push_back(
            resolve(n.children[0], env, path + "/" + std::to_string(int(n.kind)), e.get(), axis));
        break;
      case NodeKind::task:
        startTask(path, n.as<TaskData>());
        e->children.push_back(
            resolve(n.children[0], env, path + "/" + std::to_string(int(n.kind)), e.get(), axis));
        break;
      case NodeKind::receive:
        keepReceive(path, n.as<ReceiveData>());
        e->children.push_back(
            resolve(n.children[0], env, path + "/" + std::to_string(int(n.kind)), e.get(), axis));
        break;
      default:
        for (auto& c : n.children)
          e->children.push_back(resolve(c, env, path + "/" + std::to_string(int(n.kind)), e.get(), axis));
        break;
    }
    if (n.kind == NodeKind::focus)
      if (auto* field = firstOfKind(e.get(), NodeKind::textField))
        focusBindings.emplace(field->path, n.as<FocusData>().focused);
    return e;
  }

  void startTask(const std::string& path, const TaskData& d) {
    tasksSeen.insert(path);
    auto it = tasks.find(path);
    if (it != tasks.end() && it->second.id == d.id) return;
    if (it != tasks.end()) it->second.signal->emit(boost::asio::cancellation_type::all);
    auto signal = std::make_shared<boost::asio::cancellation_signal>();
    tasks[path] = TaskEntry{d.id, signal};
    auto body = std::make_shared<TaskBody>(d.body);
    boost::asio::co_spawn(
        executor, (*body)(),
        boost::asio::bind_cancellation_slot(signal->slot(), [body, signal](std::exception_ptr ep) {
          if (!ep) return;
          try {
            std::rethrow_exception(ep);
          } catch (const boost::system::system_error& e) {
            if (e.code() != boost::asio::error::operation_aborted)
              spdlog::warn("ui: a view task ended with an error: {}", e.what());
          } catch (const std::exception& e) {
            spdlog::warn("ui: a view task ended with an error: {}", e.what());
          } catch (...) {
            spdlog::warn("ui: a view task ended with an unknown error");
          }
        }));
  }

  void keepReceive(const std::string& path, const ReceiveData& d) {
    receivesSeen.insert(path);
    auto& entry = receives[path];
    if (!entry.handler) entry.handler = std::make_shared<std::function<void(const std::any&)>>();
    *entry.handler = d.action;
    if (entry.publisher != d.publisher.get() || !entry.subscription) {
      entry.publisher = d.publisher.get();
      std::weak_ptr<std::function<void(const std::any&)>> weak = entry.handler;
      entry.subscription = d.publisher->subscribe(Scheduler{executor, clock}, [weak](const std::any& v) {
        if (auto h = weak.lock()) (*h)(v);
      });
    }
  }

  View alertView(const PresentationData& d) {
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
              .foregroundColor(b.role == ButtonRole::destructive ? Color::red()
                               : prominent                       ? Color::white()
                                                                 : Color::primaryText())
              .frame(FrameSpec{.maxWidth = infinity})
              .padding(EdgeInsets{5, 8, 5, 8})
              .background(RoundedRectangle(6).fill(prominent ? Color::accent() : Color::controlBackground()));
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
    body.push_back(VStack(std::move(buttons), HAlign::center, 8).padding(Edges::top, 6));
    return VStack(std::move(body), HAlign::center, 8)
        .padding(16)
        .frame(260, std::nullopt)
        .background(RoundedRectangle(12).fill(Color::windowBackground()))
        .overlay(RoundedRectangle(12).strokeBorder(Color::separator(), 1));
  }

  View menuView(const std::vector<MenuItem>& items) {
    std::vector<View> rows;
    std::function<void(const std::vector<MenuItem>&)> add = [&](const std::vector<MenuItem>& list) {
      for (auto& item : list) {
        if (item.kind == MenuItem::Kind::divider) {
          rows.push_back(Divider().padding(EdgeInsets{4, 0, 4, 0}));
        } else if (item.kind == MenuItem::Kind::section) {
          if (!rows.empty()) rows.push_back(Divider().padding(EdgeInsets{4, 0, 4, 0}));
          if (!item.title.empty())
            rows.push_back(Text(item.title)
                               .font(Font::system(11, FontWeight::semibold))
                               .foregroundColor(Color::secondaryText())
                               .padding(EdgeInsets{2, 10, 2, 10})
                               .frame(FrameSpec{.maxWidth = infinity, .alignment = Alignment::leading()}));
          add(item.children);
        } else {
          auto action = item.action;
          bool destructive = item.role == ButtonRole::destructive;
          std::vector<View> label;
          if (item.systemImage) label.push_back(Image(*item.systemImage).frame(16, std::nullopt));
          label.push_back(Text(item.title));
          label.push_back(Spacer(8));
          auto row = Component([label, destructive](BuildContext& ctx) {
            auto hovering = ctx.state(false);
            bool on = hovering.get() && ctx.environment().enabled;
            return HStack(label, VAlign::center, 6)
                .foregroundColor(on            ? Color::white()
                                 : destructive ? Color::red()
                                               : Color::primaryText())
                .padding(EdgeInsets{4, 10, 4, 10})
                .background(RoundedRectangle(5).fill(on ? Color::accent() : Color::clear()))
                .onHover([hovering](bool h) { hovering.set(h); });
          });
          auto closer = [this, action] {
            popup.reset();
            invalidate();
            if (action) action();
          };
          rows.push_back(
              Button(closer, row, item.role).disabled(item.disabled).opacity(item.disabled ? 0.4 : 1));
        }
      }
    };
    add(items);
    return VStack(std::move(rows), HAlign::leading, 0)
        .padding(EdgeInsets{5, 5, 5, 5})
        .frame(FrameSpec{.minWidth = 160})
        .fixedSize()
        .background(RoundedRectangle(8).fill(Color::controlBackground()))
        .overlay(RoundedRectangle(8).strokeBorder(Color::separator(), 1));
  }

  void buildLayers() {
    layers.clear();
    auto base = rootEnv();
    for (std::size_t i = 0; i < pendingPresentations.size(); ++i) {
      // A copy: resolving this layer may present more (an alert from a sheet) and grow the list.
      auto [data, anchor] = pendingPresentations[i];
      Layer layer{data.kind, data, anchor, nullptr};
      View content;
      switch (data.kind) {
        case PresentationData::Kind::alert:
        case PresentationData::Kind::confirmation:
          content = alertView(data);
          break;
        case PresentationData::Kind::sheet:
          content = data.content()
                        .background(Color::windowBackground())
                        .clipShape(RoundedRectangle(10))
                        .overlay(RoundedRectangle(10).strokeBorder(Color::separator(), 1));
          break;
        case PresentationData::Kind::popover:
          layer.modal = false;
          layer.dims = false;
          content = data.content()
                        .background(RoundedRectangle(8).fill(Color::controlBackground()))
                        .overlay(RoundedRectangle(8).strokeBorder(Color::separator(), 1));
          break;
        case PresentationData::Kind::overlay:
          content = data.content();
          break;
      }
      // Named by the presenting view, not by position, so its state lasts when others come and go.
      layer.root = resolve(content, base, "p" + anchor, nullptr, {});
      layers.push_back(std::move(layer));
      // Laid out at once: geometry readers inside it build late and may present more.
      layoutLayer(layers.back());
    }
    // Alerts stand above every sheet, overlay and popover, whoever presented them.
    std::stable_partition(layers.begin(), layers.end(), [](const Layer& l) {
      return l.kind != PresentationData::Kind::alert && l.kind != PresentationData::Kind::confirmation;
    });
    if (popup) {
      Layer layer{PresentationData::Kind::popover, {}, popup->ownerPath, nullptr};
      layer.modal = false;
      layer.dims = false;
      layer.isMenu = true;
      layer.root = resolve(menuView(popup->items), base, "menu", nullptr, {});
      layers.push_back(std::move(layer));
      layoutLayer(layers.back());
    }
  }

  std::shared_ptr<const Environment> rootEnv() {
    auto env = std::make_shared<Environment>();
    env->appearance = appearance;
    return env;
  }

  void rebuild() {
    ++rebuilds;
    invalid = false;
    for (auto& [k, s] : states) s.seen = false;
    newLifecycle.clear();
    appearing.clear();
    changesSeen.clear();
    tasksSeen.clear();
    receivesSeen.clear();
    focusBindings.clear();
    pendingPresentations.clear();
    {
      ObservationScope scope;
      root = resolve(rootFn(), rootEnv(), "r", nullptr, {});
      // The page first: content of geometry readers is built while placing, and what it presents
      // must be known before the layers are.
      layoutRoot();
      buildLayers();
      syncObservations(scope.objects());
    }
    // A hover region that left the tree is forgotten, so one that comes back starts outside.
    std::erase_if(hovered, [this](const std::string& path) {
      auto* e = findElement(path);
      return !e || e->kind != NodeKind::hover;
    });
    finishEffects();
  }

  void syncObservations(const std::vector<const ObservableObject*>& read) {
    // Subscribed afresh on every build: a model that died and another born at its address must not
    // inherit the old subscription.
    std::map<const ObservableObject*, std::shared_ptr<ObservableObject::Listener>> next;
    for (auto* o : read) {
      auto inv = invalidator();
      next.emplace(o, const_cast<ObservableObject*>(o)->subscribe([inv] { inv(); }));
    }
    observed = std::move(next);
  }

  void finishEffects() {
    // Views that left: their state, tasks, subscriptions and disappear actions go with them.
    std::erase_if(states, [](auto& kv) { return !kv.second.seen; });
    std::vector<std::function<void()>> disappearing;
    for (auto& [path, fn] : lifecycle)
      if (!newLifecycle.contains(path) && fn) disappearing.push_back(fn);
    lifecycle = newLifecycle;
    for (auto it = tasks.begin(); it != tasks.end();) {
      if (!tasksSeen.contains(it->first)) {
        it->second.signal->emit(boost::asio::cancellation_type::all);
        it = tasks.erase(it);
      } else {
        ++it;
      }
    }
    std::erase_if(receives, [this](auto& kv) { return !receivesSeen.contains(kv.first); });
    std::vector<std::function<void()>> changed;
    std::map<std::string, std::any> values;
    for (auto& [data, path] : changesSeen) {
      auto it = changeValues.find(path);
      if (it != changeValues.end() && !data->equal(it->second, data->value)) {
        auto old = it->second, now = data->value;
        auto action = data->action;
        changed.push_back([action, old, now] { action(old, now); });
      }
      values[path] = data->value;
    }
    changeValues = std::move(values);
    for (auto& [path, binding] : focusBindings)
      if (binding.get() && focusedPath != path) setFocus(path, false);
    for (auto& f : disappearing) f();
    for (auto& f : appearing) f();
    for (auto& f : changed) f();
  }

  void layout() {
    layoutRoot();
    if (!root) return;
    for (auto& layer : layers) layoutLayer(layer);
  }

  void layoutRoot() {
    layoutDirty = false;
    paintDirty = true;
    if (!root) return;
    LayoutEngine::clearCaches(*root);
    // The root is offered the window and centred in it at the size it chooses.
    auto rs = engine.sizeThatFits(*root, ProposedSize::of(size));
    engine.place(*root, {(size.width - rs.width) / 2, (size.height - rs.height) / 2, rs.width, rs.height});
  }

  void layoutLayer(Layer& layer) {
    LayoutEngine::clearCaches(*layer.root);
    if (layer.kind == PresentationData::Kind::overlay) {
      engine.place(*layer.root, {0, 0, size.width, size.height});
      return;
    }
    auto s = engine.sizeThatFits(*layer.root, {});
    s = {std::min(s.width, size.width), std::min(s.height, size.height)};
    s = engine.sizeThatFits(*layer.root, ProposedSize::of(s));
    Rect r{(size.width - s.width) / 2, (size.height - s.height) / 2, s.width, s.height};
    if (layer.kind == PresentationData::Kind::popover) {
      Rect anchor{size.width / 2, size.height / 2, 0, 0};
      UnitPoint at = layer.data.anchor;
      if (layer.isMenu && popup) {
        anchor = popup->anchor;
        at = {0, 1};
      } else if (auto* a = findElement(layer.anchorPath)) {
        anchor = a->frame;
      }
      double ax = anchor.x + anchor.width * at.x, ay = anchor.y + anchor.height * at.y;
      r.x = std::clamp(layer.isMenu ? ax : ax - s.width / 2, 0.0, std::max(0.0, size.width - s.width));
      r.y = ay + 4;
      if (r.y + s.height > size.height) r.y = std::max(0.0, anchor.y - s.height - 4);
    } else if (layer.kind == PresentationData::Kind::sheet) {
      r.y = std::min(r.y, 28.0);
    }
    engine.place(*layer.root, r);
  }

  // ---- input ----

  bool hitChain(Element& e, Point p, std::vector<Element*>& out) {
    if ((e.kind == NodeKind::clip || e.kind == NodeKind::scroll) && !e.frame.contains(p)) return false;
    if (e.kind == NodeKind::opacity && e.data<NumberData>().value <= 0) return false;
    if (e.kind == NodeKind::viewThatFits) {
      auto* c = e.child(std::size_t(std::max(0, e.chosen)));
      if (c && hitChain(*c, p, out)) {
        out.insert(out.begin(), &e);
        return true;
      }
      return false;
    }
    std::vector<Element*> order;
    for (auto& c : e.children) order.push_back(c.get());
    if (e.kind == NodeKind::background && order.size() == 2) std::swap(order[0], order[1]);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      if (hitChain(**it, p, out)) {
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

  // The chain under the pointer in the topmost layer that takes it; `absorbed` when a modal layer ate it.
  std::vector<Element*> chainAt(Point p, bool* absorbed = nullptr, Layer** layerOut = nullptr) {
    std::vector<Element*> chain;
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
      if (it->root->frame.contains(p)) {
        hitChain(*it->root, p, chain);
        if (layerOut) *layerOut = &*it;
        return chain;
      }
      // Outside the topmost layer: a modal one swallows the click, a transient one closes.
      if (absorbed) *absorbed = true;
      if (layerOut) *layerOut = &*it;
      return chain;
    }
    if (root) hitChain(*root, p, chain);
    return chain;
  }

  static Element* target(const std::vector<Element*>& chain) {
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
      if (interactive(**it)) return *it;
    return nullptr;
  }

  void setFocus(const std::string& path, bool updateBindings = true) {
    if (focusedPath == path) return;
    focusedPath = path;
    if (updateBindings)
      for (auto& [p, b] : focusBindings)
        if (b.get() != (p == path)) b.set(p == path);
    if (!path.empty()) {
      if (auto* e = findElement(path); e && e->kind == NodeKind::textField) {
        int len = int(e->data<TextFieldData>().text.get().size());
        edits[path] = {len, len};
      }
    }
    repaint();
  }

  Element* findElement(const std::string& path) {
    if (auto* e = findPath(root.get(), path)) return e;
    for (auto& l : layers)
      if (auto* e = findPath(l.root.get(), path)) return e;
    return nullptr;
  }

  void dismissLayer(Layer& layer) {
    if (layer.isMenu)
      popup.reset();
    else
      layer.data.isPresented.set(false);
    invalidate();
  }

  // Hover and tooltip regions are whole frames, clear parts included, unlike presses that need content.
  void regionsAt(Element& e, Point p, std::vector<Element*>& out) {
    if ((e.kind == NodeKind::clip || e.kind == NodeKind::scroll) && !e.frame.contains(p)) return;
    if (e.kind == NodeKind::opacity && e.data<NumberData>().value <= 0) return;
    if (e.kind == NodeKind::viewThatFits) {
      if (auto* c = e.child(std::size_t(std::max(0, e.chosen)))) regionsAt(*c, p, out);
      return;
    }
    if ((e.kind == NodeKind::hover || e.kind == NodeKind::help) && e.frame.contains(p)) out.push_back(&e);
    for (auto& c : e.children) regionsAt(*c, p, out);
  }

  std::vector<Element*> regionChainAt(Point p) {
    std::vector<Element*> chain;
    if (!layers.empty()) {
      // Only the topmost layer tracks the pointer, and only inside it.
      auto& top = layers.back();
      if (top.root->frame.contains(p)) regionsAt(*top.root, p, chain);
      return chain;
    }
    if (root) regionsAt(*root, p, chain);
    return chain;
  }

  void updateHover(Point p) {
    auto chain = regionChainAt(p);
    std::set<std::string> now;
    std::optional<std::string> tip;
    for (auto* e : chain) {
      if (e->kind == NodeKind::hover) now.insert(e->path);
      if (e->kind == NodeKind::help && !e->data<StringData>().text.empty()) tip = e->data<StringData>().text;
    }
    for (auto& path : hovered)
      if (!now.contains(path))
        if (auto* e = findElement(path)) e->data<HoverData>().action(false);
    for (auto& path : now)
      if (!hovered.contains(path))
        if (auto* e = findElement(path)) e->data<HoverData>().action(true);
    hovered = std::move(now);
    if (tip != tooltipCandidate) {
      tooltipCandidate = tip;
      if (tooltipShown) repaint();
      tooltipShown.reset();
      tooltipTimer.invalidate();
      if (tip)
        tooltipTimer = dispatch::Timer::once(executor, clock, std::chrono::milliseconds(800), [this] {
          tooltipShown = tooltipCandidate;
          repaint();
        });
    }
  }

  bool deliverRaw(const InputEvent& ev, const std::vector<Element*>& chain) {
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
      if ((*it)->kind == NodeKind::rawInput && (*it)->env->enabled)
        return (*it)->data<RawInputData>().handler(ev, (*it)->frame);
    return false;
  }

  void activate(Element& t, Point p) {
    switch (t.kind) {
      case NodeKind::button:
        if (auto& a = t.data<ButtonData>().action) a();
        break;
      case NodeKind::tap:
        if (auto& a = t.data<ActionData>().action) a();
        break;
      case NodeKind::toggle: {
        auto& b = t.data<ToggleData>().isOn;
        b.set(!b.get());
        invalidate();
        break;
      }
      case NodeKind::picker: {
        std::vector<MenuItem> items;
        auto& d = t.data<PickerData>();
        auto selection = d.selection;
        auto current = selection.get();
        for (auto& o : d.options) {
          auto value = o.value;
          items.push_back(MenuItem::button(
              o.title, [selection, value] { selection.set(value); }, ButtonRole::none,
              o.value == current ? std::optional<std::string>("checkmark") : std::nullopt));
        }
        auto* face = t.child(1);
        popup = Popup{t.path, std::move(items), face ? face->frame : t.frame};
        invalidate();
        break;
      }
      case NodeKind::menu:
        popup = Popup{t.path, t.data<MenuData>().items, t.frame};
        invalidate();
        break;
      case NodeKind::text: {
        auto& tl = TextEngine::shared().layout(LayoutEngine::textRequest(t, t.frame.width));
        auto idx = TextEngine::shared().indexAt(tl, {p.x - t.frame.x, p.y - t.frame.y});
        if (!idx) break;
        int pos = 0;
        for (auto& run : t.data<TextData>().runs) {
          int end = pos + int(run.text.size());
          if (*idx >= pos && *idx < end && run.link && services.openURL) services.openURL(*run.link);
          pos = end;
        }
        break;
      }
      default:
        break;
    }
  }

  void mouseDown(const MouseDown& m) {
    mouse = m.location;
    bool absorbed = false;
    Layer* layer = nullptr;
    auto chain = chainAt(m.location, &absorbed, &layer);
    if (absorbed) {
      if (layer && !layer->modal) dismissLayer(*layer);
      return;
    }
    if (deliverRaw(m, chain)) {
      if (auto* r = [&]() -> Element* {
            for (auto it = chain.rbegin(); it != chain.rend(); ++it)
              if ((*it)->kind == NodeKind::rawInput) return *it;
            return nullptr;
          }())
        setFocus(r->path);
      return;
    }
    auto* t = target(chain);
    if (!t || !t->env->enabled || m.button != MouseButton::left) {
      if (!t) setFocus("");
      return;
    }
    if (t->kind == NodeKind::textField) {
      setFocus(t->path);
      int at = fieldIndexAt(*t, m.location);
      auto& ed = edits[t->path];
      ed.cursor = at;
      if (!has(m.modifiers, Modifiers::shift)) ed.anchor = at;
      if (m.clicks >= 2) ed = {int(t->data<TextFieldData>().text.get().size()), 0};
      repaint();
      return;
    }
    pressedPath = t->path;
    repaint();
  }

  void mouseUp(const MouseUp& m) {
    mouse = m.location;
    auto chain = chainAt(m.location);
    // A release anywhere reaches the raw-input view that has focus, so no button stays down on its side.
    if (auto* raw = rawKeyTarget(); raw && std::find(chain.begin(), chain.end(), raw) == chain.end())
      raw->data<RawInputData>().handler(m, raw->frame);
    if (deliverRaw(m, chain)) return;
    auto pressed = std::exchange(pressedPath, "");
    if (pressed.empty()) return;
    repaint();
    auto* t = target(chain);
    if (t && t->path == pressed && t->env->enabled) activate(*t, m.location);
  }

  void wheel(const MouseWheel& w) {
    auto chain = chainAt(w.location);
    if (deliverRaw(w, chain)) return;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      auto* e = *it;
      if (e->kind != NodeKind::scroll) continue;
      bool vertical = e->data<ScrollData>().axis == Axis::vertical;
      double delta = (vertical ? w.dy : w.dx) * (w.precise ? 1 : 24);
      double content = vertical ? e->contentSize.height : e->contentSize.width;
      double view = vertical ? e->frame.height : e->frame.width;
      double& off = scrollOffsets[e->path];
      double next = off - delta;
      if (next < -60 && w.precise) {
        // Pulled past the top: the refresh action, if the scroll view has one.
        for (const Element* p = e->parent; p; p = p->parent)
          if (p->kind == NodeKind::refreshable) {
            p->data<ActionData>().action();
            break;
          }
      }
      off = std::clamp(next, 0.0, std::max(0.0, content - view));
      layoutDirty = true;
      repaint();
      return;
    }
  }

  // The field that takes typing: enabled, and not under a layer shown above it.
  Element* focusedField() {
    if (focusedPath.empty()) return nullptr;
    auto* e = findElement(focusedPath);
    return e && e->kind == NodeKind::textField && e->env->enabled && inTopScope(*e) ? e : nullptr;
  }

  void runUp(Element* from, NodeKind kind) {
    for (auto* p = from; p; p = p->parent)
      if (p->kind == kind) {
        if (auto& a = p->data<ActionData>().action) a();
        return;
      }
  }

  void replaceSelection(Element& f, const std::string& insert) {
    auto& d = f.data<TextFieldData>();
    auto text = d.text.get();
    auto& ed = edits[f.path];
    int len = int(text.size());
    int a = std::clamp(std::min(ed.anchor, ed.cursor), 0, len),
        b = std::clamp(std::max(ed.anchor, ed.cursor), 0, len);
    std::string filtered = insert;
    if (!d.multiline) std::erase_if(filtered, [](char c) { return c == '\n' || c == '\r'; });
    text = text.substr(0, std::size_t(a)) + filtered + text.substr(std::size_t(b));
    d.text.set(text);
    // The binding may rewrite what was typed; keep the caret inside what it now holds.
    auto stored = d.text.get();
    int caret = std::min(a + int(filtered.size()), int(stored.size()));
    ed = {caret, caret};
    invalidate();
  }

  bool inTopScope(const Element& e) const {
    const Element* top = &e;
    while (top->parent) top = top->parent;
    return layers.empty() ? top == root.get() : top == layers.back().root.get();
  }

  bool escape() {
    if (popup) {
      popup.reset();
      invalidate();
      return true;
    }
    // A focused field speaks first, unless a layer above it (an alert, a popover) is showing.
    if (auto* f = focusedField()) {
      for (auto* p = f; p; p = p->parent)
        if (p->kind == NodeKind::exitCommand) {
          p->data<ActionData>().action();
          return true;
        }
    }
    if (!layers.empty()) {
      auto& top = layers.back();
      if (top.kind == PresentationData::Kind::alert || top.kind == PresentationData::Kind::confirmation) {
        auto presented = top.data.isPresented;
        std::function<void()> cancel;
        for (auto& b : top.data.buttons)
          if (b.role == ButtonRole::cancel) cancel = b.action;
        presented.set(false);
        invalidate();
        if (cancel) cancel();
        return true;
      }
      if (top.kind == PresentationData::Kind::popover) {
        dismissLayer(top);
        return true;
      }
      if (auto* ex = firstOfKind(top.root.get(), NodeKind::exitCommand)) {
        ex->data<ActionData>().action();
        return true;
      }
      std::function<bool(Element*)> cancelButton = [&](Element* e) {
        if (e->kind == NodeKind::button && e->data<ButtonData>().role == ButtonRole::cancel &&
            e->env->enabled) {
          e->data<ButtonData>().action();
          return true;
        }
        for (auto& c : e->children)
          if (cancelButton(c.get())) return true;
        return false;
      };
      return cancelButton(top.root.get());
    }
    if (auto* ex = firstOfKind(root.get(), NodeKind::exitCommand)) {
      ex->data<ActionData>().action();
      return true;
    }
    return false;
  }

  // Return on an alert on top presses its default button.
  bool alertDefault() {
    auto& top = layers.back();
    if (top.kind != PresentationData::Kind::alert && top.kind != PresentationData::Kind::confirmation)
      return false;
    auto list = top.data.buttons;
    if (list.empty()) list.push_back(AlertButton{"OK", ButtonRole::none, {}});
    int index = defaultAlertButton(list);
    if (index < 0) return false;
    auto presented = top.data.isPresented;
    auto action = list[std::size_t(index)].action;
    presented.set(false);
    invalidate();
    if (action) action();
    return true;
  }

  // The view that takes raw keys: the focused raw-input view, else the first one when nothing has focus.
  Element* rawKeyTarget() {
    if (!focusedPath.empty()) {
      auto* e = findElement(focusedPath);
      return e && e->kind == NodeKind::rawInput && e->env->enabled ? e : nullptr;
    }
    if (!layers.empty() || popup) return nullptr;
    auto* e = firstOfKind(root.get(), NodeKind::rawInput);
    return e && e->env->enabled ? e : nullptr;
  }

  // Tab walks the enabled fields of the topmost layer in reading order; Shift-Tab walks back.
  bool moveFocus(bool backwards) {
    Element* scope = layers.empty() ? root.get() : layers.back().root.get();
    std::vector<Element*> fields;
    std::function<void(Element*)> walk = [&](Element* e) {
      if (e->kind == NodeKind::textField && e->env->enabled) fields.push_back(e);
      if (e->kind == NodeKind::viewThatFits) {
        if (auto* c = e->child(std::size_t(std::max(0, e->chosen)))) walk(c);
        return;
      }
      for (auto& c : e->children) walk(c.get());
    };
    if (scope) walk(scope);
    if (fields.empty()) return false;
    auto it = std::find_if(fields.begin(), fields.end(), [&](Element* e) { return e->path == focusedPath; });
    std::size_t next = 0;
    if (it != fields.end()) {
      auto i = std::size_t(it - fields.begin());
      next = backwards ? (i + fields.size() - 1) % fields.size() : (i + 1) % fields.size();
    } else if (backwards) {
      next = fields.size() - 1;
    }
    setFocus(fields[next]->path);
    auto len = int(fields[next]->data<TextFieldData>().text.get().size());
    edits[fields[next]->path] = {len, 0};  // the whole text selected, as the platform does on Tab
    return true;
  }

  bool keyDown(const KeyDown& k) {
    if (auto* raw = rawKeyTarget()) return raw->data<RawInputData>().handler(k, raw->frame);
    if (k.key == Key::escape && escape()) return true;
    if (k.key == Key::returnKey && !layers.empty() && alertDefault()) return true;
    if (k.key == Key::tab) return moveFocus(has(k.modifiers, Modifiers::shift));
    auto* f = focusedField();
    if (!f) return false;
    auto& d = f->data<TextFieldData>();
    auto text = d.text.get();
    auto& ed = edits[f->path];
    ed.cursor = std::clamp(ed.cursor, 0, int(text.size()));
    ed.anchor = std::clamp(ed.anchor, 0, int(text.size()));
    bool shift = has(k.modifiers, Modifiers::shift);
    bool cmd = has(k.modifiers, Modifiers::control) || has(k.modifiers, Modifiers::command);
    auto move = [&](int to) {
      ed.cursor = to;
      if (!shift) ed.anchor = to;
      repaint();
    };
    switch (k.key) {
      case Key::returnKey:
        if (d.multiline)
          replaceSelection(*f, "\n");
        else
          runUp(f, NodeKind::submit);
        return true;
      case Key::backspace:
        if (ed.anchor == ed.cursor) ed.anchor = graphemeStep(text, ed.cursor, false);
        replaceSelection(*f, "");
        return true;
      case Key::deleteForward:
        if (ed.anchor == ed.cursor) ed.anchor = graphemeStep(text, ed.cursor, true);
        replaceSelection(*f, "");
        return true;
      case Key::left:
        move(!shift && ed.anchor != ed.cursor ? std::min(ed.anchor, ed.cursor)
                                              : graphemeStep(text, ed.cursor, false));
        return true;
      case Key::right:
        move(!shift && ed.anchor != ed.cursor ? std::max(ed.anchor, ed.cursor)
                                              : graphemeStep(text, ed.cursor, true));
        return true;
      case Key::home:
      case Key::up:
        move(0);
        return true;
      case Key::end:
      case Key::down:
        move(int(text.size()));
        return true;
      case Key::character:
        if (!cmd) return false;
        if (k.character == 'a') {
          ed = {int(text.size()), 0};
          repaint();
        } else if ((k.character == 'c' || k.character == 'x') && ed.anchor != ed.cursor && !d.secure) {
          // A password field never gives its text to the clipboard.
          int a = std::min(ed.anchor, ed.cursor), b = std::max(ed.anchor, ed.cursor);
          if (services.setClipboard) services.setClipboard(text.substr(std::size_t(a), std::size_t(b - a)));
          if (k.character == 'x') replaceSelection(*f, "");
        } else if (k.character == 'v' && services.getClipboard) {
          replaceSelection(*f, services.getClipboard());
        }
        return true;
      default:
        return false;
    }
  }

  void handle(const InputEvent& ev) {
    std::visit(
        [&](const auto& e) {
          using T = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<T, MouseDown>)
            mouseDown(e);
          else if constexpr (std::is_same_v<T, MouseUp>)
            mouseUp(e);
          else if constexpr (std::is_same_v<T, MouseMove>) {
            mouse = e.location;
            updateHover(e.location);
            deliverRaw(e, chainAt(e.location));
          } else if constexpr (std::is_same_v<T, MouseWheel>)
            wheel(e);
          else if constexpr (std::is_same_v<T, MouseLeaveWindow>) {
            mouse.reset();
            updateHover({-1e9, -1e9});
          } else if constexpr (std::is_same_v<T, KeyDown>) {
            keyDown(e);
          } else if constexpr (std::is_same_v<T, KeyUp> || std::is_same_v<T, WindowFocus>) {
            if (auto* raw = rawKeyTarget()) raw->data<RawInputData>().handler(e, raw->frame);
          } else if constexpr (std::is_same_v<T, TextInput>) {
            if (auto* f = focusedField())
              replaceSelection(*f, e.text);
            else if (auto* raw = rawKeyTarget())
              raw->data<RawInputData>().handler(e, raw->frame);
          }
        },
        ev);
  }

  // ---- queries ----

  void collect(const Element& e, double opacity, std::vector<NodeInfo>& out) const {
    if (e.kind == NodeKind::opacity) opacity *= e.data<NumberData>().value;
    if (e.kind == NodeKind::viewThatFits) {
      if (auto* c = e.child(std::size_t(std::max(0, e.chosen)))) collect(*c, opacity, out);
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
        info.color = e.env->foreground.value_or(Color::primaryText()).resolve(appearance);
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
      if (e.kind == NodeKind::toggle) info.accessibilityValue = e.data<ToggleData>().isOn.get() ? "1" : "0";
      if (e.kind == NodeKind::progress && e.data<ProgressData>().value)
        info.accessibilityValue = fmt::format("{:.0f}%", *e.data<ProgressData>().value * 100);
      out.push_back(std::move(info));
    }
    for (auto& c : e.children) collect(*c, opacity, out);
  }

  std::vector<NodeInfo> all() const {
    std::vector<NodeInfo> out;
    if (root) collect(*root, 1, out);
    for (auto& l : layers) collect(*l.root, 1, out);
    return out;
  }
};

WindowHost::WindowHost(boost::asio::any_io_executor executor, dispatch::Clock& clock,
                       std::function<View()> root)
    : impl_(std::make_unique<Impl>(std::move(executor), clock, std::move(root))) {}
WindowHost::~WindowHost() = default;

void WindowHost::setServices(WindowServices services) {
  impl_->services = std::move(services);
}
void WindowHost::setSize(Size size) {
  if (impl_->size == size) return;
  impl_->size = size;
  impl_->layoutDirty = true;
  impl_->repaint();
}
Size WindowHost::size() const {
  return impl_->size;
}
void WindowHost::setAppearance(Appearance appearance) {
  if (impl_->appearance == appearance) return;
  impl_->appearance = appearance;
  impl_->invalidate();
}
Appearance WindowHost::appearance() const {
  return impl_->appearance;
}
void WindowHost::setOnInvalidate(std::function<void()> callback) {
  impl_->onInvalidate = std::move(callback);
}

void WindowHost::update() {
  if (impl_->invalid)
    impl_->rebuild();
  else if (impl_->layoutDirty)
    impl_->layout();
}
bool WindowHost::needsRebuild() const {
  return impl_->invalid;
}
bool WindowHost::needsDisplay() const {
  return impl_->paintDirty || impl_->invalid || impl_->layoutDirty || impl_->wasAnimating;
}
bool WindowHost::animating() const {
  return impl_->wasAnimating;
}
int WindowHost::rebuildCount() const {
  return impl_->rebuilds;
}

Size WindowHost::idealSize() {
  update();
  if (!impl_->root) return {};
  LayoutEngine::clearCaches(*impl_->root);
  auto s = impl_->engine.sizeThatFits(*impl_->root, {});
  impl_->layoutDirty = true;
  return s;
}

void WindowHost::paint(cairo_t* cr, double seconds) {
  update();
  auto& im = *impl_;
  PaintState st;
  st.appearance = im.appearance;
  st.pressedPath = im.pressedPath;
  st.focusedPath = im.focusedPath;
  st.edits = &im.edits;
  st.scrollOffsets = &im.scrollOffsets;
  st.seconds = seconds;
  auto bg = Color::windowBackground().resolve(im.appearance);
  cairo_set_source_rgba(cr, bg.r, bg.g, bg.b, 1);
  cairo_paint(cr);
  if (im.root) paintElement(cr, *im.root, st);
  for (auto& layer : im.layers) {
    if (layer.dims) {
      cairo_set_source_rgba(cr, 0, 0, 0, im.appearance == Appearance::dark ? 0.5 : 0.3);
      cairo_paint(cr);
    }
    paintElement(cr, *layer.root, st);
  }
  if (im.tooltipShown && im.mouse) {
    std::vector<TextRun> runs{TextRun{*im.tooltipShown}};
    TextRequest r;
    r.runs = &runs;
    r.font = Font::system(11);
    r.width = 300;
    auto& t = TextEngine::shared().layout(r);
    double x = std::clamp(im.mouse->x, 0.0, std::max(0.0, im.size.width - t.size.width - 12));
    double y = im.mouse->y + 18;
    if (y + t.size.height + 8 > im.size.height) y = im.mouse->y - t.size.height - 14;
    Color::controlBackground().resolve(im.appearance);
    auto c = Color::controlBackground().resolve(im.appearance);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, 1);
    shapePath(cr, RoundedRectangle(4), {x, y, t.size.width + 12, t.size.height + 6});
    cairo_fill_preserve(cr);
    auto s = Color::separator().resolve(im.appearance);
    cairo_set_source_rgba(cr, s.r, s.g, s.b, s.a);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    auto fg = Color::primaryText().resolve(im.appearance);
    cairo_set_source_rgba(cr, fg.r, fg.g, fg.b, fg.a);
    cairo_move_to(cr, x + 6, y + 3);
    pango_cairo_show_layout(cr, t.layout);
  }
  im.paintDirty = false;
  im.wasAnimating = st.animating;
}

std::expected<void, std::string> WindowHost::writePng(const std::string& path, double scale) {
  update();
  int w = int(std::ceil(impl_->size.width * scale)), h = int(std::ceil(impl_->size.height * scale));
  auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, w), std::max(1, h));
  auto* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  paint(cr);
  cairo_destroy(cr);
  auto status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS)
    return std::unexpected(fmt::format("could not write {}: {}", path, cairo_status_to_string(status)));
  return {};
}

std::optional<Rect> WindowHost::videoSurfaceFrame(const std::string& surfaceId) const {
  std::function<const Element*(const Element*)> find = [&](const Element* e) -> const Element* {
    if (!e) return nullptr;
    if (e->kind == NodeKind::video && e->data<VideoData>().surfaceId == surfaceId) return e;
    for (auto& c : e->children)
      if (auto* f = find(c.get())) return f;
    return nullptr;
  };
  if (auto* e = find(impl_->root.get())) return e->frame;
  return std::nullopt;
}

bool WindowHost::handleKey(const KeyDown& key) {
  update();
  return impl_->keyDown(key);
}

bool WindowHost::hasRawKeyFocus() {
  update();
  return impl_->rawKeyTarget() != nullptr;
}

void WindowHost::handle(const InputEvent& event) {
  update();
  impl_->handle(event);
}
std::optional<std::string> WindowHost::visibleTooltip() const {
  return impl_->tooltipShown;
}

std::vector<NodeInfo> WindowHost::allNodes() const {
  return impl_->all();
}

std::vector<NodeInfo> WindowHost::findAll(const Query& q) const {
  std::vector<NodeInfo> out;
  for (auto& n : impl_->all()) {
    bool match = false;
    switch (q.by) {
      case Query::By::text:
        match = n.text == q.value && n.role != "shape";
        break;
      case Query::By::role:
        match = n.role == q.value;
        break;
      case Query::By::label:
        match = n.accessibilityLabel == q.value;
        break;
      case Query::By::identifier:
        match = n.identifier == q.value;
        break;
    }
    if (match) out.push_back(std::move(n));
  }
  return out;
}

std::optional<NodeInfo> WindowHost::find(const Query& q) const {
  auto all = findAll(q);
  if (all.empty()) return std::nullopt;
  // Prefer the innermost match that is actually on top (presentations come last).
  return all.back();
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
