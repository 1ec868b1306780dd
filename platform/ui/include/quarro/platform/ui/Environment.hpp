// Values handed down the view tree: font, colours, enabled state, text options, the theme, the window's
// phase and services, and app-defined keys.
#pragma once

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <typeindex>

#include "quarro/platform/ui/Appearance.hpp"
#include "quarro/platform/ui/Color.hpp"
#include "quarro/platform/ui/Font.hpp"
#include "quarro/platform/ui/ScenePhase.hpp"
#include "quarro/platform/ui/Theme.hpp"

namespace quarro::platform::ui {

class AnyPublisher;
class Clipboard;
class DesktopOpener;
class WindowControl;

enum class Truncation { tail, middle, head };
enum class TextAlignment { leading, center, trailing };
enum class ControlSize { regular, small };
// How a picture drawn larger or smaller than its pixels is filtered: smoothly, or each pixel kept a sharp
// square (QR codes and pixel art).
enum class ImageInterpolation { smooth, none };

struct Environment {
  Font font = Font::body();
  std::optional<Color> foreground;
  Color tint = Color::accent();
  // Set by .tint(): spinners take the tint only when one was chosen, even when it equals the accent.
  bool tintChosen = false;
  bool enabled = true;
  std::optional<int> lineLimit;
  Truncation truncation = Truncation::tail;
  double minimumScaleFactor = 1;
  TextAlignment textAlignment = TextAlignment::leading;
  bool strikethrough = false;
  bool underline = false;
  ControlSize controlSize = ControlSize::regular;
  bool templateImages = false;  // pictures draw only their shape, in the foreground colour
  ImageInterpolation interpolation = ImageInterpolation::smooth;
  bool textSelectable = false;  // texts below can be selected and copied
  Appearance appearance = Appearance::light;
  Theme theme;
  // The window's: its phase, its controls, and the clipboard and desktop seams (set in every window).
  ScenePhase scenePhase = ScenePhase::active;
  std::shared_ptr<WindowControl> window;
  std::shared_ptr<Clipboard> clipboard;
  std::shared_ptr<DesktopOpener> opener;
  // Links handed to the window (each value a std::string); `View::onOpenURL` receives them.
  std::shared_ptr<AnyPublisher> openedURLs;
  std::map<std::type_index, std::any> custom;

  // App-defined keys are types with `using Value = ...;` and `static Value defaultValue();` (a theme struct
  // of the app can be its own key). A value set on a view is read by every view below it.
  template <class Key>
  const typename Key::Value& get() const {
    auto it = custom.find(typeid(Key));
    if (it == custom.end()) {
      static const typename Key::Value fallback = Key::defaultValue();
      return fallback;
    }
    return *std::any_cast<typename Key::Value>(&it->second);
  }
  template <class Key>
  bool has() const {
    return custom.contains(typeid(Key));
  }
  template <class Key>
  void set(typename Key::Value value) {
    custom[typeid(Key)] = std::move(value);
  }
};

}  // namespace quarro::platform::ui
