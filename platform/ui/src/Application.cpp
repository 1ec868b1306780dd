// The main loop: window events, the main context's handlers and redraws of what changed, sleeping on the X
// connection and the main context until an event, a handler, a timer or the next animation step is due (never
// on a fixed tick); windows by id, commands by shortcut.
#include "quarro/platform/ui/Application.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>

#include "CommandBar.hpp"
#include "QuitFlow.hpp"
#include "SdlInput.hpp"
#include "SdlWindow.hpp"
#include "Shortcut.hpp"
#include "UiLog.hpp"
#include "quarro/platform/dispatch/Lifetime.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"
#include "quarro/platform/ui/Published.hpp"
#include "quarro/platform/ui/SystemAppearance.hpp"
#include "quarro/platform/ui/UrlOpener.hpp"
#include "quarro/platform/ui/WindowHost.hpp"

namespace quarro::platform::ui {

namespace {
// Declared ahead of its body because Control::usableDisplayBounds calls it before the definition
// appears.
std::optional<Rect> displayBounds(int display);
}  // namespace

struct Application::Impl {
  platform::dispatch::MainExecutor& main;
  boost::asio::io_context& io;

  // Registered scenes are templates: adding one opens nothing. run() opens those marked
  // openAtLaunch, and openWindow and openNewWindow look the others up by id.
  std::vector<WindowScene> scenes;
  std::vector<CommandMenu> menus;
  // Bumped when the commands change, so command bars rebuild.
  struct CommandsRevision final : ObservableObject {
    Published<int> value{*this, 0};
  } commandsRevision;
  AppearancePreference preference = AppearancePreference::system;
  Appearance appearance = Appearance::light;
  std::function<void(const std::string&, bool)> keyHandler;
  // quitRequested is set by the callback requestQuit() hands to quitFlow, and run() leaves its
  // loop once it sees it.
  bool running = false, quitRequested = false;
  // Owned here. It is freed when setCursor installs a replacement, or by the destructor.
  SDL_Cursor* customCursor = nullptr;
  std::unique_ptr<boost::asio::posix::stream_descriptor> xfd;
  // True while a wait on xfd is pending, so repeated turns of the loop do not pile up waits on the
  // same descriptor.
  bool xArmed = false;
  std::function<void(const std::string&, std::function<void(std::shared_ptr<const Bitmap>)>)> imageLoader;

  // Keyed by window id, which is the scene's id or, for further windows of a group, that id with a
  // number such as "doc#2".
  std::map<std::string, std::unique_ptr<SdlWindow>> windows;
  // Closed windows wait here for the next turn of the loop: a window may be closed by its own views.
  std::vector<std::unique_ptr<SdlWindow>> retired;
  // Ids are reused, serials are not. If "doc" was opened as serial 4, closed and opened again as
  // serial 5, a control made for 4 does not act on 5.
  std::uint64_t nextSerial = 1;
  // Both hold ids rather than pointers. keyWindow is empty while no window has focus; lastOpened
  // may name a window that has since closed, so it must be looked up before use.
  std::string keyWindow, lastOpened;
  std::shared_ptr<Clipboard> clipboard = systemClipboard();
  std::shared_ptr<DesktopOpener> opener = systemDesktopOpener();
  std::unique_ptr<UrlSchemeHandoff> handoff;
  // The real window loop's time: animations, waits and the quit's grace.
  dispatch::Clock& clock = dispatch::Clock::system();
  // Members are initialised in declaration order, so this must stay below main and clock, which
  // its initialiser uses.
  QuitFlow quitFlow{main.executor(), clock};
  // Termination signals, while run() runs: through the main context, so an idle loop wakes at once.
  std::unique_ptr<boost::asio::signal_set> signals;
  std::function<void(int)> signalHook;
  // Controls handed out check this before reaching for a window; it ends as the application goes.
  dispatch::Lifetime life;
  struct Control;
  // Animation time: seconds since the application started.
  dispatch::Clock::TimePoint start = clock.now();

  explicit Impl(platform::dispatch::MainExecutor& m) : main(m), io(m.context()) {}

  double seconds() const { return std::chrono::duration<double>(clock.now() - start).count(); }

  // The pointer is borrowed. A window closed meanwhile stays allocated in retired until run()
  // clears that list, so a caller inside a handler can finish with it.
  SdlWindow* byId(const std::string& id) {
    auto it = windows.find(id);
    return it == windows.end() ? nullptr : it->second.get();
  }
  // Answers null for a window that was closed while its events were still queued, because close()
  // takes it out of the map at once.
  SdlWindow* bySdl(Uint32 windowId) {
    for (auto& [id, w] : windows)
      if (w->sdlId() == windowId) return w.get();
    return nullptr;
  }

  bool ensureVideo() {
    // Window surfaces in shared memory with the X server rather than GL textures: sending a changed
    // rectangle costs that rectangle, and no GL stack is loaded for windows without video. Read when the
    // first window surface is made, so it holds even if another module started SDL's video first.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    // SDL's own handlers would only turn a signal into an event for the next time the loop looks.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // SDL by default asks the window manager to suspend compositing for its windows; "0" leaves
    // the compositor running.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      uiLog().error("cannot start the window system: {}", SDL_GetError());
      return false;
    }
    // SDL reports typed characters as text events only while text input is on.
    SDL_StartTextInput();
    return true;
  }

  // The first X11 window is enough, since SDL's windows share one X connection. With another video
  // driver xfd stays empty and wakeAt() falls back to short waits.
  void watchX11(SDL_Window* window) {
    if (xfd) return;
    SDL_SysWMinfo info;
    // SDL checks this version before it fills the structure, so it must be set before the call
    // below.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    int fd = ConnectionNumber(info.info.x11.display);
    // A duplicate, so closing the descriptor object never closes the X connection.
    xfd = std::make_unique<boost::asio::posix::stream_descriptor>(io, ::dup(fd));
  }
  // Armed only just before sleeping, so a readable connection wakes the loop once and SDL then reads it.
  void armX11() {
    if (!xfd || xArmed) return;
    xArmed = true;
    // Waits for readiness without reading a byte: the data belongs to Xlib and must be left for
    // SDL. The handler just clears the flag; its completion is what ends the sleep.
    xfd->async_wait(boost::asio::posix::stream_descriptor::wait_read,
                    [this](boost::system::error_code) { xArmed = false; });
  }

  // Takes the first free id: with "doc" and "doc#3" open, the new window becomes "doc#2". The
  // answer is empty when the window could not be opened.
  std::string openNew(const WindowScene& scene) {
    std::string id = scene.id;
    for (int n = 2; byId(id); ++n) id = scene.id + "#" + std::to_string(n);
    open(scene, id);
    return byId(id) ? id : std::string();
  }

  void open(const WindowScene& scene) { open(scene, scene.id); }

  std::shared_ptr<WindowControl> controlOf(const std::string& id);
  std::shared_ptr<WindowControl> makeControl(const std::string& id, std::uint64_t serial);

  void raise(SdlWindow& w) {
    if (SDL_GetWindowFlags(w.window()) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(w.window());
    SDL_RaiseWindow(w.window());
  }

  // An id already open is brought forward instead of opened twice. On failure nothing is added to
  // the map, so callers find out by looking the id up afterwards.
  void open(const WindowScene& scene, const std::string& id) {
    if (auto* w = byId(id)) {
      raise(*w);
      return;
    }
    if (!ensureVideo()) return;
    auto root = scene.content;
    if (scene.showsCommandBar)
      root = [this, content = scene.content] {
        (void)commandsRevision.value.get();  // the read makes the bar rebuild when the commands change
        // The bar reports positions rather than commands, and runCommandAt checks them against the
        // list as it is at the time of the click.
        auto bar = commandBar(menus, [this](std::size_t m, std::size_t i) { runCommandAt(m, i); });
        return VStack(0, HAlign::leading,
                      {bar, content().frame(FrameSpec{.maxWidth = infinity, .maxHeight = infinity})});
      };
    auto host = std::make_unique<WindowHost>(main.executor(), clock, std::move(root));
    host->setAppearance(appearance);
    // Taken before the window exists because the control, which the host needs in its services,
    // must already carry it. The window gets the same number below; until it is in the map, the
    // control answers as if closed.
    auto serial = nextSerial++;
    WindowServices services;
    services.opener = opener;
    services.clipboard = clipboard;
    services.window = makeControl(id, serial);
    services.loadImage = imageLoader;
    host->setServices(std::move(services));
    // Measured after the appearance and services are in place, since finding the ideal size
    // requires the views, and those may depend on both.
    Size size = scene.resizesToContent ? host->idealSize() : scene.defaultSize;
    auto w = SdlWindow::open(id, scene, std::move(host), size);
    if (!w) return;
    w->serial = serial;
    watchX11(w->window());
    windows[id] = std::move(w);
    lastOpened = id;
  }

  // Closing by code: the window goes without its user-close action.
  void close(const std::string& id) {
    // An unknown id is ignored. Otherwise the window is hidden and leaves the map at once, so
    // lookups and controls treat it as closed, while the object itself lives on in retired.
    // Destroying it here could pull it from under the view handler that asked for the close.
    auto it = windows.find(id);
    if (it == windows.end()) return;
    SDL_HideWindow(it->second->window());
    retired.push_back(std::move(it->second));
    windows.erase(it);
    if (keyWindow == id) keyWindow.clear();
  }

  void userClose(SdlWindow& w) {
    // Id and serial are kept aside before the action runs, because the action may close this
    // window.
    auto id = w.id();
    auto serial = w.serial;
    // A copy: the action may close the window itself, or open another of the same id.
    if (auto action = w.scene().onUserClose) action();
    // Closes only the window the user meant. If the action closed serial 4 and opened serial 5
    // under the same id, the serials differ and the new window stays.
    if (auto* still = byId(id); still && still->serial == serial) close(id);
  }

  // Asks for the quit rather than forcing it: the loop ends once quitFlow runs the callback. It
  // can be called repeatedly, as run() does on turns that find no window open.
  void requestQuit() {
    quitFlow.request([this] { quitRequested = true; });
  }

  void listenForSignals() {
    // While this set exists, these signals are delivered to the handler below instead of ending
    // the process by default.
    signals = std::make_unique<boost::asio::signal_set>(io, SIGTERM, SIGHUP, SIGINT);
    awaitSignal();
  }
  void awaitSignal() {
    signals->async_wait([this](boost::system::error_code error, int signal) {
      // The wait ends with an error when run() destroys the set. Returning here matters, because
      // waiting again would use a signals pointer that is already gone.
      if (error) return;
      if (signalHook) signalHook(signal);
      requestQuit();
      // One async_wait delivers one signal, so the wait has to be renewed each time.
      awaitSignal();  // a second signal while quitting changes nothing
    });
  }

  // The window links go to: the key window, else the last opened, else any, else a new one of the first
  // scene.
  SdlWindow* linkTarget() {
    for (auto* id : {&keyWindow, &lastOpened})
      if (auto* w = byId(*id)) return w;
    if (!windows.empty()) return windows.begin()->second.get();
    if (scenes.empty()) return nullptr;
    open(scenes.front());
    // No window was open at this point, so if the open above failed, a stale lastOpened finds
    // nothing and the answer is null.
    return byId(lastOpened);
  }

  static void setPhase(SdlWindow& w, ScenePhase phase) { w.host().setScenePhase(phase); }
  void setCursor(const CursorImage& image);

  // Answers whether the key was used. Ctrl+Q, Ctrl+W and Ctrl+N have built-in meanings that give
  // way to a menu command with the same shortcut; after them the menus are searched in order.
  bool runCommand(const KeyDown& k, SdlWindow* window) {
    if (k.key != Key::character) return false;
    // Shortcuts are compared exactly, so Caps Lock is masked out to keep them working while it is
    // on. Other modifiers stay: Ctrl+Shift+Q is not Ctrl+Q.
    auto mods = Modifiers(unsigned(k.modifiers) & ~unsigned(Modifiers::capsLock));
    if (mods == Modifiers::control && k.character == U'q' && !takenByCommand(mods, k.character)) {
      requestQuit();
      return true;
    }
    if (mods == Modifiers::control && k.character == U'w' && !takenByCommand(mods, k.character)) {
      // The window is null when the key event matched no open window; the focused one is used
      // then. The key counts as used even if there is nothing to close.
      if (!window) window = byId(keyWindow);
      if (window) userClose(*window);
      return true;
    }
    // Opens another window of the first group scene. Without such a scene the search below runs,
    // finds no match since no command has this shortcut, and the key stays unused.
    if (mods == Modifiers::control && k.character == U'n' && !takenByCommand(mods, k.character))
      for (auto& s : scenes)
        if (s.isGroup) {
          openNew(s);
          return true;
        }
    for (auto& menu : menus)
      for (auto& c : menu.commands) {
        if (c.shortcut.empty()) continue;
        // A disabled command does not end the search, so a later enabled one with the same
        // shortcut can still run.
        if (Shortcut::parse(c.shortcut) == Shortcut{mods, k.character} && (!c.enabled || c.enabled())) {
          // A copy: the action may replace the commands, and with them this one.
          auto action = c.action;
          if (action) action();
          return true;
        }
      }
    return false;
  }

  // Disabled commands count too. A disabled Ctrl+W command therefore keeps the built-in close from
  // running, and the key goes on to the views instead.
  bool takenByCommand(Modifiers mods, char32_t key) const {
    for (auto& menu : menus)
      for (auto& c : menu.commands)
        if (!c.shortcut.empty() && Shortcut::parse(c.shortcut) == Shortcut{mods, key}) return true;
    return false;
  }

  void runCommandAt(std::size_t menu, std::size_t index) {
    // The bar may have been built from an earlier command list, so a position can be out of date
    // by the time it is clicked.
    if (menu >= menus.size() || index >= menus[menu].commands.size()) return;
    auto& c = menus[menu].commands[index];
    // Checked again at the click, because the state may have changed since the bar was drawn.
    if (c.enabled && !c.enabled()) return;
    // Copied before the call, since the action may call setCommands and destroy the entry c refers
    // to.
    auto action = c.action;
    if (action) action();
  }

  // Keyboard, pointer and other input that translateInput recognises goes to deliver(); what
  // remains here is quitting and changes to the windows themselves.
  void dispatch(const SDL_Event& ev) {
    if (auto input = translateInput(ev)) return deliver(*input);
    switch (ev.type) {
      case SDL_QUIT:
        requestQuit();
        break;
      case SDL_WINDOWEVENT: {
        auto* w = bySdl(ev.window.windowID);
        if (!w) break;
        switch (ev.window.event) {
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            // SDL sends this event for resizes by the user and for those made in code, so both
            // reach the host.
            w->host().setSize({double(ev.window.data1), double(ev.window.data2)});
            break;
          case SDL_WINDOWEVENT_FOCUS_GAINED:
          case SDL_WINDOWEVENT_FOCUS_LOST: {
            bool isKey = ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
            if (isKey) keyWindow = w->id();
            // When focus moves from A to B, B's gain may arrive before A's loss. keyWindow then
            // already names B, and A's loss must not clear it.
            if (!isKey && keyWindow == w->id()) keyWindow.clear();
            // A loss of focus only turns an active window inactive. One already in the background,
            // for example because it was minimized first, stays there.
            if (isKey || w->host().scenePhase() == ScenePhase::active)
              setPhase(*w, isKey ? ScenePhase::active : ScenePhase::inactive);
            w->host().handle(WindowFocus{isKey});
            if (keyHandler) keyHandler(w->id(), isKey);
            break;
          }
          case SDL_WINDOWEVENT_MINIMIZED:
          case SDL_WINDOWEVENT_HIDDEN:
            setPhase(*w, ScenePhase::background);
            break;
          case SDL_WINDOWEVENT_RESTORED:
          case SDL_WINDOWEVENT_SHOWN:
            // Restoring also follows a maximized state, where the phase was not background and
            // must be left alone.
            if (w->host().scenePhase() == ScenePhase::background)
              setPhase(*w, keyWindow == w->id() ? ScenePhase::active : ScenePhase::inactive);
            break;
          case SDL_WINDOWEVENT_CLOSE:
            userClose(*w);
            break;
          case SDL_WINDOWEVENT_ENTER:
            w->host().handle(MouseEnterWindow{});
            break;
          case SDL_WINDOWEVENT_LEAVE:
            w->host().handle(MouseLeaveWindow{});
            break;
          case SDL_WINDOWEVENT_EXPOSED:
            // The window's pixels may be lost although nothing in its views changed, so it is
            // presented here without waiting for frame().
            w->present(seconds(), true);
            break;
          default:
            break;
        }
        break;
      }
      default:
        break;
    }
  }

  void deliver(const WindowInput& input) {
    auto* w = bySdl(input.windowId);
    auto* key = std::get_if<KeyDown>(&input.event);
    if (!key) {
      if (w) w->host().handle(input.event);
      return;
    }
    // A key without an open window can still trigger a command, such as one that opens a window.
    if (!w) {
      runCommand(*key, nullptr);
      return;
    }
    // A raw-input view (the stream) sees chords before the menu commands; otherwise commands come first.
    if (w->host().hasRawKeyFocus()) {
      if (!w->host().handleKey(*key)) runCommand(*key, w);
    } else if (!runCommand(*key, w)) {
      w->host().handleKey(*key);
    }
  }

  void frame() {
    auto now = seconds();
    for (auto& [id, w] : windows) {
      // Read before update(), which does the pending rebuild and so can settle what these report.
      bool changed = w->host().needsRebuild() || w->host().needsDisplay();
      w->host().update();
      if (w->scene().resizesToContent && changed) {
        auto ideal = w->host().idealSize();
        int cw = 0, ch = 0;
        SDL_GetWindowSize(w->window(), &cw, &ch);
        // Compared in whole units: an ideal width of 300.7 becomes 300 and matches a 300 wide
        // window, so a fraction does not cause endless resizing.
        if (int(ideal.width) != cw || int(ideal.height) != ch) {
          SDL_SetWindowSize(w->window(), std::max(1, int(ideal.width)), std::max(1, int(ideal.height)));
          // The host learns the size now rather than from the later resize event, so the present
          // below already uses it.
          w->host().setSize(ideal);
        }
      }
      w->present(now);
    }
  }

  // When the loop must run again: at once when a window changed meanwhile, at the next animation step while
  // something moves, else only when an event, a handler or a timer comes.
  dispatch::Clock::TimePoint wakeAt() const {
    // Works out the earliest of the windows' animation steps. Steps count seconds from start, so
    // 2.5 means start plus 2.5 seconds. With nothing moving, the hour is just a far limit;
    // handlers and X events end the sleep sooner.
    auto now = clock.now();
    std::optional<double> next;
    for (auto& [id, w] : windows) {
      if (w->host().needsRebuild() || w->host().needsDisplay()) return now;
      if (auto f = w->host().nextFrame()) next = std::min(next.value_or(*f), *f);
    }
    auto at = next ? start + std::chrono::duration_cast<dispatch::Clock::Duration>(
                                 std::chrono::duration<double>(*next))
                   : now + std::chrono::hours(1);
    // Without the X connection to wait on (another video driver), window events are looked for each frame.
    if (!xfd) at = std::min(at, now + std::chrono::milliseconds(16));
    return at;
  }

  // Events pushed from other threads wake the sleeping loop.
  static int wakeOnEvent(void* self, SDL_Event*) {
    // SDL calls a watch on the thread that pushed the event. The main thread needs no waking,
    // since it cannot be asleep while it pushes one itself.
    auto& main = static_cast<Impl*>(self)->main;
    if (!main.isCurrentThread()) main.wake();
    return 0;
  }
};

// A window's controls by id and serial: they reach the window only while it (that one) is open.
struct Application::Impl::Control final : WindowControl {
  Control(Impl* app, dispatch::LifetimeGuard alive, std::string id, std::uint64_t serial)
      : app(app), alive(std::move(alive)), id(std::move(id)), serial(serial) {}
  // Borrowed, and valid only while the guard below is alive, so window() must be asked before it
  // is used.
  Impl* app;
  dispatch::LifetimeGuard alive;
  std::string id;
  std::uint64_t serial;

  // The gate for the control's methods. The guard is checked first because app may be gone, then
  // the id, then the serial, which rejects a newer window under the same id. On null the setters
  // do nothing and the queries give an empty or false answer.
  SdlWindow* window() const {
    if (!alive.alive()) return nullptr;
    auto* w = app->byId(id);
    return w && w->serial == serial ? w : nullptr;
  }
  bool isOpen() const override { return window() != nullptr; }
  void close() override {
    if (window()) app->close(id);
  }
  Size contentSize() const override {
    auto* w = window();
    return w ? w->host().size() : Size{};
  }
  void setContentSize(Size size) override {
    auto* w = window();
    if (!w) return;
    SDL_SetWindowSize(w->window(), std::max(1, int(size.width)), std::max(1, int(size.height)));
    // Set at once so that contentSize() gives the new size without waiting for the resize event.
    w->host().setSize(size);
  }
  void setTitle(const std::string& title) override {
    if (auto* w = window()) SDL_SetWindowTitle(w->window(), title.c_str());
  }
  void raise() override {
    if (auto* w = window()) app->raise(*w);
  }
  void setFullScreen(bool on) override {
    auto* w = window();
    if (!w || !w->scene().fullScreenCapable) return;
    // The desktop variant covers the screen at its current resolution instead of switching the
    // display mode; 0 returns to a normal window.
    SDL_SetWindowFullscreen(w->window(), on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  }
  // Read from the window, so leaving full screen through the window manager counts too.
  bool isFullScreen() const override {
    auto* w = window();
    // The desktop flag is made of several bits, one shared with plain full screen, so the whole
    // mask is compared rather than tested for non-zero.
    return w &&
           (SDL_GetWindowFlags(w->window()) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
  }
  void miniaturize() override {
    if (auto* w = window()) SDL_MinimizeWindow(w->window());
  }
  void setCursorVisible(bool visible) override {
    // SDL has a single cursor visibility for the whole application; the window is checked just to
    // ignore controls of closed windows.
    if (window()) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
  }
  void setCustomCursor(const CursorImage& image) override {
    if (window()) app->setCursor(image);
  }
  void warpMouse(Point to) override {
    if (auto* w = window()) SDL_WarpMouseInWindow(w->window(), int(to.x), int(to.y));
  }
  void setRelativeMouseMode(bool on) override {
    if (window()) SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
  }
  std::optional<Rect> usableDisplayBounds() const override {
    auto* w = window();
    if (!w) return std::nullopt;
    return displayBounds(SDL_GetWindowDisplayIndex(w->window()));
  }
};

namespace {
std::optional<Rect> displayBounds(int display) {
  SDL_Rect r;
  // SDL_GetWindowDisplayIndex answers a negative number on failure, which ends here as no bounds.
  if (display < 0 || SDL_GetDisplayUsableBounds(display, &r) != 0) return std::nullopt;
  return Rect{double(r.x), double(r.y), double(r.w), double(r.h)};
}
}  // namespace

// Defined outside Impl because Control has to be complete before one can be made.
std::shared_ptr<WindowControl> Application::Impl::makeControl(const std::string& id, std::uint64_t serial) {
  return std::make_shared<Control>(this, life, id, serial);
}

// Hands out the same control the window's views use, or null when the id is not open.
std::shared_ptr<WindowControl> Application::Impl::controlOf(const std::string& id) {
  auto* w = byId(id);
  return w ? w->host().services().window : nullptr;
}

void Application::Impl::setCursor(const CursorImage& image) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  auto [width, height, rgba, hotX, hotY] = image;
  // Four bytes per pixel: a 32 by 32 image needs at least 4096. Widening before multiplying keeps
  // large sizes from overflowing int.
  if (width <= 0 || height <= 0 || rgba.size() < std::size_t(width) * std::size_t(height) * 4) {
    SDL_SetCursor(SDL_GetDefaultCursor());
    return;
  }
  // The surface borrows the pixels without copying them, so rgba must outlive it. The cursor made
  // from it keeps its own copy, and the surface can be freed straight after.
  auto* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(rgba.data()), width, height,
                                                     32, width * 4, SDL_PIXELFORMAT_RGBA32);
  if (!surface) return;
  auto* cursor =
      SDL_CreateColorCursor(surface, std::clamp(hotX, 0, width - 1), std::clamp(hotY, 0, height - 1));
  SDL_FreeSurface(surface);
  if (!cursor) return;
  // The new cursor is set before the old one is freed, so the cursor in use is not the one being
  // destroyed.
  SDL_SetCursor(cursor);
  if (customCursor) SDL_FreeCursor(customCursor);
  customCursor = cursor;
}

Application::Application(platform::dispatch::MainExecutor& main) : impl_(std::make_unique<Impl>(main)) {
  impl_->appearance = resolveAppearance(impl_->preference);
}

Application::~Application() {
  // The order matters. Controls are cut off first, then the link listener, whose callback uses
  // this object. The windows must be gone before SDL's video is shut down.
  impl_->life.end();
  impl_->handoff.reset();
  // The ids are collected first because close() erases from the map, which would break a loop over
  // it.
  std::vector<std::string> ids;
  for (auto& [id, w] : impl_->windows) ids.push_back(id);
  for (auto& id : ids) impl_->close(id);
  impl_->retired.clear();
  impl_->xfd.reset();
  if (impl_->customCursor) SDL_FreeCursor(impl_->customCursor);
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void Application::addWindow(WindowScene scene) {
  impl_->scenes.push_back(std::move(scene));
}
void Application::setCommands(std::vector<CommandMenu> menus) {
  impl_->menus = std::move(menus);
  // Raised after the menus are replaced, so a bar that rebuilds because of it reads the new list.
  impl_->commandsRevision.value = *impl_->commandsRevision.value + 1;
}
const std::vector<CommandMenu>& Application::commands() const {
  return impl_->menus;
}

void Application::openWindow(const std::string& id) {
  for (auto& s : impl_->scenes)
    if (s.id == id) return impl_->open(s);
  uiLog().warning("no window scene \"{}\"", id);
}
std::string Application::openNewWindow(const std::string& sceneId) {
  for (auto& s : impl_->scenes)
    if (s.id == sceneId && s.isGroup) return impl_->openNew(s);
  uiLog().warning("no window group \"{}\"", sceneId);
  return {};
}
void Application::closeWindow(const std::string& id) {
  impl_->close(id);
}
bool Application::isOpen(const std::string& id) const {
  return impl_->windows.contains(id);
}
WindowHost* Application::host(const std::string& id) {
  auto* w = impl_->byId(id);
  return w ? &w->host() : nullptr;
}
std::shared_ptr<WindowControl> Application::openWindow(WindowScene scene) {
  auto id = scene.id;
  // Unlike opening by id, this replaces a window already open under the id. Controls of the old
  // one stay closed, because the new window gets another serial.
  impl_->close(id);
  impl_->open(scene, id);
  // Opened for the user to look at now: in front, with the keyboard.
  if (auto* w = impl_->byId(id)) impl_->raise(*w);
  return impl_->controlOf(id);
}
std::shared_ptr<WindowControl> Application::window(const std::string& id) {
  return impl_->controlOf(id);
}
std::optional<Rect> Application::usableDisplayBounds() {
  // Brings video up if needed, so the bounds can be asked for before any window exists; with no
  // window to go by, display 0 is used.
  if (!impl_->ensureVideo()) return std::nullopt;
  return displayBounds(0);
}
void Application::setFullScreen(const std::string& id, bool on) {
  if (auto c = impl_->controlOf(id)) c->setFullScreen(on);
}
bool Application::isFullScreen(const std::string& id) const {
  auto c = impl_->controlOf(id);
  return c && c->isFullScreen();
}
void Application::miniaturize(const std::string& id) {
  if (auto c = impl_->controlOf(id)) c->miniaturize();
}
void Application::setTitle(const std::string& id, const std::string& title) {
  if (auto c = impl_->controlOf(id)) c->setTitle(title);
}
void Application::onKeyWindowChange(std::function<void(const std::string&, bool)> handler) {
  impl_->keyHandler = std::move(handler);
}

void Application::setAppearancePreference(AppearancePreference preference) {
  impl_->preference = preference;
  impl_->appearance = resolveAppearance(preference);
  // Every window switches at once.
  for (auto& [id, w] : impl_->windows) w->host().setAppearance(impl_->appearance);
}
Appearance Application::effectiveAppearance() const {
  return impl_->appearance;
}

void Application::setCursorVisible(bool visible) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}
void Application::setCustomCursor(int width, int height, const std::vector<std::uint8_t>& rgba, int hotX,
                                  int hotY) {
  impl_->setCursor(CursorImage{width, height, rgba, hotX, hotY});
}
void Application::warpMouse(const std::string& id, Point to) {
  if (auto* w = impl_->byId(id)) SDL_WarpMouseInWindow(w->window(), int(to.x), int(to.y));
}
void Application::setRelativeMouseMode(bool on) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
}

void Application::setVideoPresenter(const std::string& id, VideoPresenter presenter,
                                    std::function<void()> presented) {
  if (auto* w = impl_->byId(id)) w->setVideoPresenter(std::move(presenter), std::move(presented));
}
void Application::requestVideoRedraw(const std::string& id) {
  // Posted so the window is touched on the main context whichever thread asks. It is looked up
  // again there, as it may have closed in the meantime.
  impl_->main.post([this, id] {
    if (auto* w = impl_->byId(id)) w->videoChanged();
  });
}

void Application::setImageLoader(
    std::function<void(const std::string&, std::function<void(std::shared_ptr<const Bitmap>)>)> loader) {
  // Windows copy the loader into their services when they open, so this affects those opened
  // afterwards; the clipboard set below works the same way.
  impl_->imageLoader = std::move(loader);
}

void Application::openURL(const std::string& url) {
  impl_->opener->openURL(url);
}
void Application::setClipboard(std::shared_ptr<Clipboard> clipboard) {
  impl_->clipboard = std::move(clipboard);
}
void Application::setDesktopOpener(std::shared_ptr<DesktopOpener> opener) {
  // openURL uses the new opener at once, while windows already open keep the one they were given.
  impl_->opener = std::move(opener);
}

void Application::handOff(const std::string& url) {
  if (!UrlSchemeHandoff::isAppLink(url)) return;
  auto* w = impl_->linkTarget();
  if (!w) return;
  impl_->raise(*w);
  w->host().deliverURL(url);
}

std::expected<void, std::string> Application::receiveHandedOffLinks(const std::filesystem::path& socketPath) {
  auto listening = UrlSchemeHandoff::listen(
      impl_->io, [this](const std::string& url) { handOff(url); }, socketPath);
  if (!listening) return std::unexpected(listening.error());
  // Replaced only after listening succeeded, so a failed call leaves an earlier listener in place.
  impl_->handoff = std::move(*listening);
  return {};
}

void Application::onShouldQuit(ShouldQuit ask) {
  impl_->quitFlow.setShouldQuit(std::move(ask));
}
void Application::onWillQuit(std::function<void()> hook) {
  impl_->quitFlow.setWillQuit(std::move(hook));
}
void Application::onTerminationSignal(std::function<void(int)> hook) {
  impl_->signalHook = std::move(hook);
}

// Each turn dispatches events, runs ready handlers, frees closed windows, draws, and then sleeps
// until something is due. It must run on the main thread, which owns the windows.
int Application::run() {
  auto& im = *impl_;
  for (auto& s : im.scenes)
    if (s.openAtLaunch) im.open(s);
  im.running = true;
  im.listenForSignals();
  SDL_AddEventWatch(&Impl::wakeOnEvent, &im);
  while (!im.quitRequested) {
    SDL_Event ev;
    while (SDL_WasInit(SDL_INIT_VIDEO) && SDL_PollEvent(&ev)) im.dispatch(ev);
    im.main.poll();
    // Closed windows end here, outside every handler of their own.
    im.retired.clear();
    // Checked after events and handlers have run, so one that closes the last window and opens
    // another does not cause a quit.
    if (im.windows.empty()) im.requestQuit();
    if (im.quitRequested) break;
    im.frame();
    if (im.quitRequested) break;
    // SDL may already have read events from the X connection into its own queue, where the
    // descriptor no longer shows them. Without this check the loop could sleep while events wait.
    SDL_PumpEvents();
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) continue;
    im.armX11();
    im.main.runUntil(im.wakeAt());
  }
  // The watch holds a pointer to im, so it is removed before run() returns.
  SDL_DelEventWatch(&Impl::wakeOnEvent, &im);
  im.signals.reset();
  im.running = false;
  return 0;
}

void Application::quit() {
  impl_->requestQuit();
}

}  // namespace quarro::platform::ui
