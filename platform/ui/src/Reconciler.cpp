// Elements are rebuilt from the views on every build; what must last (state, tasks, subscriptions, effects)
// is found again by element path, and what no longer has a view at its path is dropped at the end.
#include "Reconciler.hpp"

#include <algorithm>

#include <boost/system/system_error.hpp>

#include "ControlFaces.hpp"
#include "UiLog.hpp"
#include "quarro/platform/ui/BuildContext.hpp"
#include "quarro/platform/ui/Styles.hpp"

namespace quarro::platform::ui {

namespace {

// Modifiers that a group hands to each of its children; effects and presentations stay whole.
bool distributes(NodeKind k) {
  // An effect or presentation around a group must count once for the group. Handed to three
  // members, an appear would fire three times, so these kinds answer false and flatten() leaves
  // the node whole.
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

// Looks down through first children for as long as each modifier distributes. Two such modifiers
// around a group give true, but a task between them and the group gives false and keeps the whole
// chain together.
bool wrapsGroup(const ViewNode& n) {
  if (n.kind == NodeKind::group) return true;
  return distributes(n.kind) && !n.children.empty() && wrapsGroup(n.children[0].node());
}

// Groups dissolve at any depth and their members keep their order, so a container counts only real
// children. An empty group adds nothing, and neither does a modifier around one.
void flatten(const std::vector<View>& in, std::vector<View>& out) {
  for (auto& v : in) {
    auto& n = v.node();
    if (n.kind == NodeKind::group) {
      flatten(n.children, out);
    } else if (wrapsGroup(n)) {
      // A modified group: each member takes the modifier and joins this container on its own.
      std::vector<View> members;
      // The recursion takes inner modifiers apart first, which keeps the nesting order:
      // outer(inner(group(a, b))) first becomes inner(a), inner(b), and then outer(inner(a)),
      // outer(inner(b)).
      flatten({n.children[0]}, members);
      for (auto& m : members) out.push_back(makeView(n.kind, n.payload, {m}));
    } else {
      out.push_back(v);
    }
  }
}

// What a child is, for its identity: its explicit id, else the kind of its content (modifiers looked through)
// and a component's type name. Siblings of one type are told apart by their order among themselves, so a view
// built conditionally shifts only the siblings of its own type, never another type's state.
std::string typeKey(const View& v) {
  const ViewNode* n = &v.node();
  while (isModifier(n->kind) && !n->children.empty()) {
    // The outermost id wins. The leading # tells resolveChildren to add no count, so an explicit
    // id must be unique among its siblings: two equal ones would share a path and with it their
    // state.
    if (n->kind == NodeKind::identity) return "#" + n->as<StringData>().text;
    n = &n->children[0].node();
  }
  if (n->kind == NodeKind::component) {
    auto& type = n->as<ComponentData>().typeName;
    return type.empty() ? "component" : type;
  }
  return std::to_string(int(n->kind));
}

// The parent is kept as a bare pointer. It stays good while the tree is put together, because
// moving the unique_ptr that owns an element does not move the element itself.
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

// The path segment of a modifier's content.
std::string contentSegment(const std::string& path, NodeKind kind) {
  // The modifier's kind becomes part of every path below it. Adding, removing or swapping a
  // modifier therefore gives the content a new path, and the state kept under the old one is
  // dropped in finish().
  return path + "/" + std::to_string(int(kind));
}

}  // namespace

// What a component's body sees: its slots are those of its path, taken in call order.
struct Reconciler::Context final : BuildContext {
  Reconciler* host;
  std::string path;
  std::shared_ptr<const Environment> env;
  // Index of the slot the next stateSlot() call hands out. It starts at zero on each build,
  // because resolve() makes a new Context every time it runs the body.
  std::size_t next = 0;
  Context(Reconciler* h, std::string p, std::shared_ptr<const Environment> e)
      : host(h), path(std::move(p)), env(std::move(e)) {}
  const Environment& environment() const override { return *env; }
  dispatch::Clock& clock() override { return host->clock_; }
  void openURL(const std::string& url) override {
    if (host->window_.services.opener) host->window_.services.opener->openURL(url);
  }
  // The first build of a path creates slots 0, 1, 2 as the body asks for them, and later builds
  // return the same ones without running initial. A body must ask in the same order every time,
  // since a skipped call would shift each later slot onto another's value.
  std::shared_ptr<std::any> stateSlot(std::function<std::any()> initial) override {
    auto& entry = host->states_[path];
    // Without this mark finish() would erase the entry, and the component would start from its
    // initial values on the next build.
    entry.seen = true;
    if (next < entry.slots.size()) return entry.slots[next++];
    entry.slots.push_back(std::make_shared<std::any>(initial()));
    ++next;
    return entry.slots.back();
  }
  std::function<void()> invalidator() override { return host->invalidator(); }
};

Reconciler::Reconciler(WindowState& window, boost::asio::any_io_executor executor, dispatch::Clock& clock)
    : window_(window), executor_(std::move(executor)), clock_(clock) {}

Reconciler::~Reconciler() {
  // Ended before the tasks are cancelled, so that a task's ending which calls an invalidator finds
  // the guard no longer alive and does not reach for the window.
  life_.end();
  // Cancelled, not dropped: a view's task still runs its own ending.
  for (auto& [path, t] : tasks_) t.task.cancel();
}

std::function<void()> Reconciler::invalidator() {
  // Called straight away, not posted: the build it asks for must follow the change it reports.
  return [this, guard = life_.guard()] {
    if (guard.alive()) window_.invalidate();
  };
}

// Every resolve() of a build belongs between begin() and finish(). Only the marks and lists of the
// build are reset here; states_, lifecycle_, tasks_, receives_ and changeValues_ stay, as the new
// build is compared with them.
void Reconciler::begin() {
  for (auto& [k, s] : states_) s.seen = false;
  newLifecycle_.clear();
  appearing_.clear();
  changesSeen_.clear();
  tasksSeen_.clear();
  receivesSeen_.clear();
  window_.focusBindings.clear();
  pendingPresentations.clear();
}

// Children of types Row, Badge, Row get the keys Row:0, Badge:0 and Row:1. If the Badge goes, both
// rows keep their keys and their state; if the first Row goes, the second becomes Row:0 and takes
// over the first one's state.
void Reconciler::resolveChildren(Element& e, const std::vector<View>& children, std::optional<Axis> axis) {
  std::vector<View> flat;
  flatten(children, flat);
  std::vector<std::pair<std::string, int>> seen;  // type key, siblings of that type so far
  for (auto& child : flat) {
    auto key = typeKey(child);
    if (key[0] != '#') {
      auto it = std::find_if(seen.begin(), seen.end(), [&](auto& s) { return s.first == key; });
      // The iterator is taken anew from insert(), since growing the vector may move its elements.
      if (it == seen.end()) it = seen.insert(seen.end(), {key, 0});
      key += ":" + std::to_string(it->second++);
    }
    e.children.push_back(resolve(child, e.env, e.path + "/" + key, &e, axis));
  }
}

void Reconciler::resolveAsyncImage(Element& e, const ImageData& d, const std::string& path,
                                   std::optional<Axis> axis) {
  // An empty address shows the placeholder and loads nothing.
  std::shared_ptr<const Bitmap> bitmap;
  if (!d.url.empty()) {
    if (auto it = images_.find(d.url); it != images_.end()) {
      // The entry may hold a null bitmap, when the load delivered none. The placeholder then
      // stays, and because the address is now known it is not requested again.
      bitmap = it->second.bitmap;
    } else if (window_.services.loadImage && loading_.insert(d.url).second) {
      auto url = d.url;
      window_.services.loadImage(url,
                                 [this, guard = life_.guard(), url](std::shared_ptr<const Bitmap> loaded) {
                                   // The load may finish after the Reconciler is gone, so the
                                   // guard is asked before any member is touched.
                                   if (!guard.alive()) return;
                                   loading_.erase(url);
                                   images_[url] = ImageEntry{true, std::move(loaded)};
                                   window_.invalidate();
                                 });
    }
  }
  View shown = bitmap ? d.asyncContent(*bitmap) : d.placeholder;
  e.children.push_back(resolve(shown, e.env, path + "/a", &e, axis));
}

// Builds the element for a view and, depth first, its whole subtree. The axis is that of the
// nearest stack; modifiers and component bodies pass it on, while layered and custom containers
// clear it.
std::unique_ptr<Element> Reconciler::resolve(const View& v, std::shared_ptr<const Environment> env,
                                             const std::string& path, Element* parent,
                                             std::optional<Axis> axis) {
  auto& n = v.node();
  switch (n.kind) {
    case NodeKind::environment: {
      // The change goes into a copy, so parent and siblings keep the environment they had. The
      // node leaves no element and no path segment of its own: its content takes its place in the
      // tree.
      auto copy = std::make_shared<Environment>(*env);
      n.as<EnvironmentData>().change(*copy);
      return resolve(n.children[0], copy, path, parent, axis);
    }
    case NodeKind::group: {
      // Inside a container flatten() has already dissolved plain groups. One that arrives here
      // stands alone, as a component's body or a modifier's content, and is laid out as a vertical
      // stack with default settings.
      auto e = element(makeView(NodeKind::vstack, StackData{}, n.children), env, path, parent, axis);
      resolveChildren(*e, n.children, Axis::vertical);
      return e;
    }
    default:
      break;
  }
  auto e = element(v, env, path, parent, axis);
  auto content = [&](const std::string& segment = {}) {
    e->children.push_back(
        resolve(n.children[0], env, segment.empty() ? contentSegment(path, n.kind) : segment, e.get(), axis));
  };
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
      // The context lives only for this call. A body may keep the slots and the invalidator it was
      // given, but not the context itself.
      Context ctx(this, path, env);
      View body = d.body(ctx);
      e->children.push_back(
          resolve(body, env, path + "/" + (d.typeName.empty() ? "c" : d.typeName), e.get(), axis));
      break;
    }
    case NodeKind::environmentReader:
      e->children.push_back(
          resolve(n.as<EnvironmentReaderData>().content(*env), env, path + "/e", e.get(), axis));
      break;
    case NodeKind::image:
      if (auto& d = n.as<ImageData>(); d.asyncContent) resolveAsyncImage(*e, d, path, axis);
      break;
    case NodeKind::button:
      if (auto& style = env->get<ButtonStyleKey>()) {
        e->styled = true;
        // The press is recognised by path, because the elements are new on every build; a button
        // thus still shows as pressed after a rebuild in the middle of a press.
        ButtonStyleConfiguration config{n.children[0], window_.pressedPath == path, env->enabled,
                                        n.as<ButtonData>().role};
        e->children.push_back(resolve(style(config), env, path + "/s", e.get(), axis));
      } else {
        content();
      }
      break;
    case NodeKind::toggle: {
      auto& d = n.as<ToggleData>();
      auto label = d.label.empty() ? View() : Text(d.label);
      if (auto& style = env->get<ToggleStyleKey>()) {
        e->styled = true;
        e->children.push_back(resolve(style(ToggleStyleConfiguration{label, d.isOn, env->enabled}), env,
                                      path + "/s", e.get(), {}));
        break;
      }
      e->children.push_back(resolve(label, env, path + "/l", e.get(), {}));
      e->children.push_back(resolve(toggleFace(*e), env, path + "/f", e.get(), {}));
      break;
    }
    case NodeKind::picker: {
      auto& d = n.as<PickerData>();
      e->children.push_back(resolve(d.label.empty() ? View() : Text(d.label), env, path + "/l", e.get(), {}));
      e->children.push_back(resolve(pickerFace(*e), env, path + "/f", e.get(), {}));
      break;
    }
    case NodeKind::background:
    case NodeKind::overlay:
      content();
      // For both kinds the first child is the content and the second the decoration. Code that
      // walks the tree has to tell background from overlay by the element's kind, not by the
      // order.
      e->children.push_back(resolve(n.as<DecorationData>().view, env, path + "/d", e.get(), {}));
      break;
    case NodeKind::presentation:
      // Only noted here, with the path and environment its layer will need; the presented view is
      // not resolved as part of the page. Noting it before the content puts an outer presentation
      // ahead of those nested in it.
      if (n.as<PresentationData>().isPresented.get())
        pendingPresentations.push_back(Presented{n.as<PresentationData>(), path, env});
      content();
      break;
    case NodeKind::appear: {
      auto& d = n.as<AppearData>();
      // A path missing from the last finished build is a view that has just appeared. Its action
      // waits in the list until finish().
      if (!lifecycle_.contains(path) && d.onAppear) appearing_.push_back(d.onAppear);
      // Stored even when onDisappear is empty, because the key alone records that the path has
      // appeared; without it onAppear would run on every build.
      newLifecycle_[path] = d.onDisappear;
      content();
      break;
    }
    case NodeKind::change:
      // This is a bare pointer into the view's node, which the element keeps alive. The tree must
      // therefore not be dropped before finish() has read it.
      changesSeen_.emplace_back(&n.as<ChangeData>(), path);
      content();
      break;
    case NodeKind::task:
      startTask(path, n.as<TaskData>());
      content();
      break;
    case NodeKind::receive:
      keepReceive(path, n.as<ReceiveData>());
      content();
      break;
    default:
      for (auto& c : n.children)
        e->children.push_back(resolve(c, env, contentSegment(path, n.kind), e.get(), axis));
      break;
  }
  // Has to follow the children, as it searches the finished subtree. Of two focus modifiers around
  // one field the inner is resolved first, and emplace keeps its binding.
  if (n.kind == NodeKind::focus)
    if (auto* field = firstOfKind(e.get(), NodeKind::textField))
      window_.focusBindings.emplace(field->path, n.as<FocusData>().focused);
  return e;
}

void Reconciler::startTask(const std::string& path, const TaskData& d) {
  tasksSeen_.insert(path);
  auto it = tasks_.find(path);
  // With the same id the task is left alone and the new body ignored. That holds for a task which
  // has already ended too: its entry stays, so it runs again only under a new id or after its view
  // has been away for a build.
  if (it != tasks_.end() && it->second.id == d.id) return;
  if (it != tasks_.end()) it->second.task.cancel();
  auto body = [run = d.body]() -> dispatch::Async<void> {
    try {
      co_await run();
    } catch (const boost::system::system_error& e) {
      // An aborted operation is how a cancelled task normally ends, so it is not logged.
      if (e.code() != boost::asio::error::operation_aborted)
        uiLog().warning("a view task ended with an error: {}", e.what());
    } catch (const std::exception& e) {
      uiLog().warning("a view task ended with an error: {}", e.what());
    } catch (...) {
      uiLog().warning("a view task ended with an unknown error");
    }
  };
  auto task = d.owner ? dispatch::spawn(executor_, *d.owner, std::move(body))
                      : dispatch::spawn(executor_, std::move(body));
  tasks_[path] = TaskEntry{d.id, std::move(task)};
}

void Reconciler::keepReceive(const std::string& path, const ReceiveData& d) {
  receivesSeen_.insert(path);
  auto& entry = receives_[path];
  // The handler sits in a box that outlasts the build. Each build puts its newest action into the
  // box, so the subscription need not be renewed for values to reach the current closure.
  if (!entry.handler) entry.handler = std::make_shared<std::function<void(const std::any&)>>();
  *entry.handler = d.action;
  if (entry.publisher != d.publisher.get() || !entry.subscription) {
    entry.publisher = d.publisher.get();
    // Held weakly, so a value that arrives after finish() removed the entry finds no handler.
    // While one runs, the locked pointer keeps the box alive even if the entry goes.
    std::weak_ptr<std::function<void(const std::any&)>> weak = entry.handler;
    entry.subscription = d.publisher->subscribe(Scheduler{executor_, clock_}, [weak](const std::any& v) {
      if (auto h = weak.lock()) (*h)(v);
    });
  }
}

void Reconciler::observe(const std::vector<const ObservableObject*>& read) {
  // Subscribed afresh on every build: a model that died and another born at its address must not inherit the
  // old subscription.
  std::map<const ObservableObject*, std::shared_ptr<ObservableObject::Listener>> next;
  for (auto* o : read) {
    auto inv = invalidator();
    next.emplace(o, const_cast<ObservableObject*>(o)->subscribe([inv] { inv(); }));
  }
  // Replaces the whole map, so an object that was not read in this build no longer has a listener
  // here.
  observed_ = std::move(next);
}

void Reconciler::finish() {
  std::erase_if(states_, [](auto& kv) { return !kv.second.seen; });
  std::vector<std::function<void()>> disappearing;
  // The action run is the one stored by the last build that still had the view, since the current
  // build has nothing at that path.
  for (auto& [path, fn] : lifecycle_)
    if (!newLifecycle_.contains(path) && fn) disappearing.push_back(fn);
  lifecycle_ = newLifecycle_;
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if (!tasksSeen_.contains(it->first)) {
      it->second.task.cancel();
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
  std::erase_if(receives_, [this](auto& kv) { return !receivesSeen_.contains(kv.first); });
  std::vector<std::function<void()>> changed;
  std::map<std::string, std::any> values;
  for (auto& [data, path] : changesSeen_) {
    auto it = changeValues_.find(path);
    // A path seen for the first time has no old value and is only recorded. If its value goes from
    // 3 to 5, the next build runs the action with 3 and 5, and a further build with 5 runs
    // nothing.
    if (it != changeValues_.end() && !data->equal(it->second, data->value)) {
      auto old = it->second, now = data->value;
      auto action = data->action;
      changed.push_back([action, old, now] { action(old, now); });
    }
    values[path] = data->value;
  }
  changeValues_ = std::move(values);
  // Only a true binding acts here, by pulling the focus to its field; one that reads false does
  // not take the focus away.
  for (auto& [path, binding] : window_.focusBindings)
    if (binding.get() && window_.focusedPath != path) window_.setFocus(path, false);
  // Callbacks come last, once the maps describe the new build, and in a fixed order: views that
  // left, views that came, then changed values.
  for (auto& f : disappearing) f();
  for (auto& f : appearing_) f();
  for (auto& f : changed) f();
}

}  // namespace quarro::platform::ui
