// A window's contents: each update builds the views again when state changed, or only lays them out again
// when the size or a scroll offset changed; painting draws the page, then every layer above it.
#include "quarro/platform/ui/WindowHost.hpp"

#include <cairo.h>

#include <fmt/format.h>

#include "FieldEditing.hpp"
#include "Presentations.hpp"
#include "TextEngine.hpp"
#include "WindowHostImpl.hpp"

namespace quarro::platform::ui {

// Drives one window from its shared state. Setters store a value and raise a dirty flag, and
// update() turns the flags into a full rebuild or a plain layout. Painting, damage and input call
// update() first, so they work on a current tree. During layout the engine calls back into the
// reconciler for views that come into being there, and reads scroll offsets from the state. Each
// paint records what moves and when it next changes, which damage() uses to repaint only those
// parts.
WindowHost::Impl::Impl(boost::asio::any_io_executor executor, dispatch::Clock& clock,
                       std::function<View()> root)
    : rootFn(std::move(root)),
      reconciler(state, executor, clock),
      input(state, executor, clock),
      engine(
          [this](const View& v, Element& parent, const std::string& segment) {
            // The new element inherits the parent's environment and gets a path below it: parent
            // "r/0" with segment "x" gives "r/0/x". State kept by path is found again as long as
            // the path stays the same.
            return reconciler.resolve(v, parent.env, parent.path + "/" + segment, &parent, {});
          },
          [this](const std::string& path) {
            // Looked up without inserting: a path that was never scrolled reads as 0 and gets no
            // entry.
            auto it = state.scrollOffsets.find(path);
            return it == state.scrollOffsets.end() ? 0.0 : it->second;
          }) {}

void WindowHost::Impl::rebuild() {
  ++rebuilds;
  // Cleared before the views are built, so an invalidate() during the build raises it again and
  // the next update rebuilds.
  state.invalid = false;
  reconciler.begin();
  {
    // Stays open through layout and the building of layers, because views are built there too and
    // what they read must also be observed.
    ObservationScope scope;
    state.root = reconciler.resolve(rootFn(), state.rootEnvironment(), "r", nullptr, {});
    // The page first: content of geometry readers is built while placing, and what it presents must be
    // known before the layers are.
    layoutRoot();
    buildLayers(state, reconciler, engine);
    reconciler.observe(scope.objects());
  }
  input.forgetLeftHovers();
  input.recheckTooltip();
  // Last, so that the effects of the change run when tree, layers and hover state are up to date.
  reconciler.finish();
}

// Keeps the existing elements: rootFn is not called and the rebuild count stays as it is.
void WindowHost::Impl::layout() {
  layoutRoot();
  if (!state.root) return;
  for (auto& layer : state.layers) layoutLayer(state, engine, layer);
  input.recheckTooltip();
}

void WindowHost::Impl::layoutRoot() {
  state.layoutDirty = false;
  state.paintDirty = true;
  if (!state.root) return;
  // Sizes measured in an earlier pass may not hold for the new window size or content.
  LayoutEngine::clearCaches(*state.root);
  // The root is offered the window and centred in it at the size it chooses.
  auto size = state.size;
  auto rs = engine.sizeThatFits(*state.root, ProposedSize::of(size));
  // A 300x200 root in a 400x300 window starts at (50, 50). A root 500 wide in a window 400 wide
  // starts at x = -50, so it overflows equally on both sides.
  engine.place(*state.root,
               {(size.width - rs.width) / 2, (size.height - rs.height) / 2, rs.width, rs.height});
}

WindowHost::WindowHost(boost::asio::any_io_executor executor, dispatch::Clock& clock,
                       std::function<View()> root)
    : impl_(std::make_unique<Impl>(std::move(executor), clock, std::move(root))) {}
WindowHost::~WindowHost() = default;

// Raises no flag: the views receive the services through rootEnvironment() at the next rebuild.
void WindowHost::setServices(WindowServices services) {
  impl_->state.services = std::move(services);
}
const WindowServices& WindowHost::services() const {
  return impl_->state.services;
}
void WindowHost::setSize(Size size) {
  auto& st = impl_->state;
  if (st.size == size) return;
  st.size = size;
  // The views themselves do not depend on the size, so a new layout is enough. Geometry content is
  // built again while placing.
  st.layoutDirty = true;
  st.repaint();
}
Size WindowHost::size() const {
  return impl_->state.size;
}
void WindowHost::setAppearance(Appearance appearance) {
  auto& st = impl_->state;
  if (st.appearance == appearance) return;
  st.appearance = appearance;
  // The appearance is part of the environment that views can read, so they must be built again,
  // not just repainted.
  st.invalidate();
}
Appearance WindowHost::appearance() const {
  return impl_->state.appearance;
}
void WindowHost::setScenePhase(ScenePhase phase) {
  auto& st = impl_->state;
  if (st.scenePhase == phase) return;
  st.scenePhase = phase;
  st.invalidate();
}
ScenePhase WindowHost::scenePhase() const {
  return impl_->state.scenePhase;
}
void WindowHost::setBackground(std::optional<Color> color) {
  impl_->state.background = color;
  // Only paint() reads the background, so neither build nor layout is needed.
  impl_->state.repaint();
}
void WindowHost::deliverURL(const std::string& url) {
  // Views listen for links through onOpenURL(), so the current views must be built before the link
  // is sent.
  update();
  impl_->state.openedURLs->send(url);
}
void WindowHost::setOnInvalidate(std::function<void()> callback) {
  impl_->state.onInvalidate = std::move(callback);
}

void WindowHost::update() {
  // A rebuild includes a layout, so `invalid` takes precedence when both flags are set.
  if (!impl_->state.invalid && !impl_->state.layoutDirty) return;
  TextEngine::shared().beginPass();
  if (impl_->state.invalid)
    impl_->rebuild();
  else
    impl_->layout();
}
bool WindowHost::needsRebuild() const {
  return impl_->state.invalid;
}
bool WindowHost::needsDisplay() const {
  auto& st = impl_->state;
  // Covers changes of state only; for animations the caller also has to watch nextFrame().
  return st.paintDirty || st.invalid || st.layoutDirty;
}
std::optional<double> WindowHost::nextFrame() const {
  return impl_->state.nextFrame;
}
int WindowHost::rebuildCount() const {
  return impl_->rebuilds;
}

Size WindowHost::idealSize() {
  update();
  auto& st = impl_->state;
  if (!st.root) return {};
  LayoutEngine::clearCaches(*st.root);
  // The empty proposal sets no width or height, so the root answers with the size it would like.
  auto s = impl_->engine.sizeThatFits(*st.root, {});
  // The caches now hold sizes for the empty proposal, so the next update has to lay out for the
  // real window again.
  st.layoutDirty = true;
  return s;
}

void WindowHost::paint(cairo_t* cr, double seconds) {
  paint(cr, seconds, {Rect{0, 0, impl_->state.size.width, impl_->state.size.height}});
}

std::vector<Rect> WindowHost::damage(double seconds) {
  update();
  auto& st = impl_->state;
  // Anything other than an animation step may have changed any pixel, so the whole window is due.
  if (st.paintDirty) return {Rect{0, 0, st.size.width, st.size.height}};
  if (st.nextFrame && seconds >= *st.nextFrame) {
    // A margin for antialiasing, out to whole points so no pixel is half repainted.
    std::vector<Rect> out;
    for (auto& r : st.animated) {
      // For x = 10.4 and width 20 the left edge becomes floor(9.4) = 9 and the right edge
      // ceil(31.4) = 32, giving a width of 23.
      double x0 = std::floor(r.x - 1), y0 = std::floor(r.y - 1);
      out.push_back(Rect{x0, y0, std::ceil(r.maxX() + 1) - x0, std::ceil(r.maxY() + 1) - y0});
    }
    return out;
  }
  return {};
}

void WindowHost::paint(cairo_t* cr, double seconds, const std::vector<Rect>& region) {
  update();
  auto& st = impl_->state;
  PaintState ps;
  ps.appearance = st.appearance;
  ps.gradients = &impl_->gradients;
  ps.pressedPath = st.pressedPath;
  ps.focusedPath = st.focusedPath;
  ps.edits = &st.edits;
  ps.scrollOffsets = &st.scrollOffsets;
  ps.textSelection = st.textSelection ? &*st.textSelection : nullptr;
  ps.seconds = seconds;
  // Taken before anything is drawn, while the matrix is still the caller's. Inverted, it leads
  // from device pixels back to window points: at scale 2, pixel (20, 20) becomes point (10, 10).
  cairo_get_matrix(cr, &ps.toWindow);
  cairo_matrix_invert(&ps.toWindow);
  cairo_save(cr);
  cairo_new_path(cr);
  for (auto& r : region) cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  cairo_clip(cr);
  auto bg = st.background.value_or(Color::windowBackground()).resolve(st.appearance);
  // Alpha is forced to 1, so a translucent background cannot let the previous frame show through.
  cairo_set_source_rgba(cr, bg.r, bg.g, bg.b, 1);
  cairo_paint(cr);
  if (st.root) paintElement(cr, *st.root, ps);
  for (auto& layer : st.layers) {
    // Dimming is drawn just before its own layer, so it darkens the page and the layers below but
    // not the layer itself. An overlay dims its area; other kinds dim everything within the clip.
    if (layer.dims) {
      cairo_set_source_rgba(cr, 0, 0, 0, st.appearance == Appearance::dark ? 0.5 : 0.3);
      if (layer.kind == PresentationData::Kind::overlay) {
        auto& r = layer.area;
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        cairo_fill(cr);
      } else {
        cairo_paint(cr);
      }
    }
    if (layer.shadowRadius) paintShadow(cr, layer.area, *layer.shadowRadius, st.appearance);
    paintElement(cr, *layer.root, ps);
    if (layer.arrow && layer.arrow->shown) paintArrow(cr, *layer.arrow, st.appearance);
  }
  // Drawn after the layers so that it stands above them, and only while the mouse position is
  // known.
  if (auto& tip = impl_->input.tooltip(); tip && st.mouse)
    paintTooltip(cr, *tip, *st.mouse, st.size, st.appearance);
  cairo_restore(cr);
  // A partial paint covers the moving parts only: what moves is what it found.
  st.paintDirty = false;
  st.animated = std::move(ps.animated);
  st.nextFrame = ps.nextFrame;
}

std::expected<void, std::string> WindowHost::writePng(const std::string& path, double scale) {
  update();
  auto size = impl_->state.size;
  // Rounded up so that a fraction of a pixel at the edge is kept: 333 points at scale 1.5 are
  // 499.5, hence 500 pixels. A window of size zero still gets a 1x1 image.
  int w = int(std::ceil(size.width * scale)), h = int(std::ceil(size.height * scale));
  auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, w), std::max(1, h));
  auto* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  paint(cr);
  cairo_destroy(cr);
  // The status is kept so that the surface is released on success and failure alike.
  auto status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS)
    return std::unexpected(fmt::format("could not write {}: {}", path, cairo_status_to_string(status)));
  return {};
}

// Searches the page depth first and returns the first match; layers are not searched. Being const
// it does not update, so the frame is that of the last layout.
std::optional<Rect> WindowHost::videoSurfaceFrame(const std::string& surfaceId) const {
  std::function<const Element*(const Element*)> find = [&](const Element* e) -> const Element* {
    if (!e) return nullptr;
    // The kind is tested first because the payload is VideoData only for video nodes.
    if (e->kind == NodeKind::video && e->data<VideoData>().surfaceId == surfaceId) return e;
    for (auto& c : e->children)
      if (auto* f = find(c.get())) return f;
    return nullptr;
  };
  if (auto* e = find(impl_->state.root.get())) return e->frame;
  return std::nullopt;
}

bool WindowHost::handleKey(const KeyDown& key) {
  update();
  return impl_->input.keyDown(key);
}

bool WindowHost::hasRawKeyFocus() {
  update();
  return impl_->input.rawKeyTarget() != nullptr;
}

void WindowHost::handle(const InputEvent& event) {
  // Events must meet the tree the current state describes, not the one from before the last
  // change.
  update();
  impl_->input.handle(event);
}

}  // namespace quarro::platform::ui
