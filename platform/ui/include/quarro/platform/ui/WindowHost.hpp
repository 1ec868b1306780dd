// The contents of one window: builds the view tree from state, lays it out, paints it, routes input,
// and answers queries about the laid-out tree (the headless host and the SDL window share it).
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include "quarro/platform/ui/Bitmap.hpp"

#include "quarro/platform/dispatch/Clock.hpp"
#include "quarro/platform/ui/Clipboard.hpp"
#include "quarro/platform/ui/DesktopOpener.hpp"
#include "quarro/platform/ui/Input.hpp"
#include "quarro/platform/ui/View.hpp"
#include "quarro/platform/ui/WindowControl.hpp"

typedef struct _cairo cairo_t;

namespace quarro::platform::ui {

// One laid-out view as a test or an assistive tool sees it.
struct NodeInfo {
  std::string role;  // "text", "button", "image", "textField", "toggle", "picker", "menu", ...
  Rect frame;
  std::string text;
  std::optional<Rgba> color;  // resolved foreground (or fill, for shapes)
  double opacity = 1;         // product of the opacities above it
  bool enabled = true;
  std::optional<std::string> tooltip;
  std::optional<std::string> accessibilityLabel;
  std::optional<std::string> accessibilityValue;
  std::optional<std::string> identifier;
  bool selected = false;
  bool accessibilityHidden = false;  // hidden from assistive tools, itself or by a view around it
  bool textSelectable = false;       // a text the user can select and copy
  std::string path;
};

struct Query {
  enum class By { text, role, label, identifier } by = By::text;
  std::string value;
  static Query text(std::string v) { return {By::text, std::move(v)}; }
  static Query role(std::string v) { return {By::role, std::move(v)}; }
  static Query label(std::string v) { return {By::label, std::move(v)}; }
  static Query identifier(std::string v) { return {By::identifier, std::move(v)}; }
};

struct WindowServices {
  std::shared_ptr<DesktopOpener> opener;
  std::shared_ptr<Clipboard> clipboard;
  std::shared_ptr<WindowControl> window;
  // Loads an image by address and answers on the main thread (nothing on failure).
  std::function<void(const std::string& url, std::function<void(std::shared_ptr<const Bitmap>)>)> loadImage;
};

class WindowHost {
 public:
  // Tasks and timers of the views run on `executor`; timers read `clock`.
  WindowHost(boost::asio::any_io_executor executor, dispatch::Clock& clock, std::function<View()> root);
  ~WindowHost();
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  void setServices(WindowServices services);
  const WindowServices& services() const;
  void setSize(Size size);
  Size size() const;
  void setAppearance(Appearance appearance);
  Appearance appearance() const;
  // The views read it from the environment and are built again when it changes.
  void setScenePhase(ScenePhase phase);
  ScenePhase scenePhase() const;
  // Painted beneath the views; none paints the theme's window background.
  void setBackground(std::optional<Color> color);
  // Hands a link to the views' `onOpenURL` handlers.
  void deliverURL(const std::string& url);
  // Called whenever the window needs an update (state changed, input arrived).
  void setOnInvalidate(std::function<void()> callback);

  // One frame's work: at most one rebuild, then layout. Cheap when nothing changed.
  void update();
  bool needsRebuild() const;
  // The views changed since the last paint.
  bool needsDisplay() const;
  int rebuildCount() const;
  // The size the root wants when offered nothing (windows sized from content).
  Size idealSize();

  // Paints the whole window; `seconds` is the animation time (spinners step with it).
  void paint(cairo_t* cr, double seconds = 0);
  // What a frame at `seconds` must repaint, in window points: the whole window after a change, only what
  // moves while an animation runs and its next step is due, nothing otherwise.
  std::vector<Rect> damage(double seconds);
  // Paints only `region`; the target keeps its other pixels.
  void paint(cairo_t* cr, double seconds, const std::vector<Rect>& region);
  // When the next animation step is due (animation seconds); nothing while nothing moves.
  std::optional<double> nextFrame() const;
  std::expected<void, std::string> writePng(const std::string& path, double scale = 1);
  std::optional<Rect> videoSurfaceFrame(const std::string& surfaceId) const;

  void handle(const InputEvent& event);
  // Keys: answers whether a view used the key (a focused field, Escape handling, or a raw-input view).
  bool handleKey(const KeyDown& key);
  // True while a raw-input view (the stream view) holds the keyboard; it sees chords before the menus.
  bool hasRawKeyFocus();
  std::optional<std::string> visibleTooltip() const;
  // The text the user selected in a selectable text view ("" when none).
  std::string selectedText() const;

  std::vector<NodeInfo> findAll(const Query& query) const;
  std::optional<NodeInfo> find(const Query& query) const;
  std::vector<NodeInfo> allNodes() const;
  // The elements assistive tools see: hidden views left out, combined groups as one element (role "group").
  std::vector<NodeInfo> accessibilityElements() const;
  // Test actions: each acts like the user doing it at the centre of the first match.
  bool click(const Query& query);
  bool hover(const Query& query);
  void moveMouse(Point to);
  void typeText(const std::string& text);
  void pressKey(Key key, Modifiers modifiers = Modifiers::none);
  void scroll(const Query& query, double dy);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarro::platform::ui
