// A view: a cheap immutable value (a node of a tree) with chained modifiers.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "quarro/platform/dispatch/Lifetime.hpp"

#include "quarro/platform/ui/Binding.hpp"
#include "quarro/platform/ui/Environment.hpp"
#include "quarro/platform/ui/Geometry.hpp"
#include "quarro/platform/ui/Input.hpp"
#include "quarro/platform/ui/MenuItem.hpp"
#include "quarro/platform/ui/Publisher.hpp"
#include "quarro/platform/ui/Shape.hpp"

namespace quarro::platform::ui {

struct ViewNode;
class View;
class ViewModifier;
struct Theme;
struct ButtonStyleConfiguration;
struct ToggleStyleConfiguration;
// Draws a button from its label and state (see Styles.hpp).
using ButtonStyle = std::function<View(const ButtonStyleConfiguration&)>;
// Draws a toggle from its label and binding (see Styles.hpp).
using ToggleStyle = std::function<View(const ToggleStyleConfiguration&)>;

// Flexible frame bounds per axis; unset values follow the child.
struct FrameSpec {
  std::optional<double> minWidth, idealWidth, maxWidth;
  std::optional<double> minHeight, idealHeight, maxHeight;
  Alignment alignment{};
};

enum class TaskPriority { background, utility, medium, userInitiated, high };
using TaskBody = std::function<boost::asio::awaitable<void>()>;

class View {
 public:
  View();  // an empty view: takes no space and draws nothing
  explicit View(std::shared_ptr<const ViewNode> node) : node_(std::move(node)) {}
  const ViewNode& node() const { return *node_; }
  const std::shared_ptr<const ViewNode>& nodePtr() const { return node_; }

  // Layout.
  View padding(double all = 16) const;
  View padding(Edges edges, double length) const;
  View padding(EdgeInsets insets) const;
  View frame(std::optional<double> width, std::optional<double> height, Alignment alignment = {}) const;
  View frame(const FrameSpec& spec) const;
  // Shorthands: a fixed width or height, bounds on one axis, or as wide / tall / large as offered.
  View width(double width, Alignment alignment = {}) const;
  View height(double height, Alignment alignment = {}) const;
  View minWidth(double width, Alignment alignment = {}) const;
  View maxWidth(double width, Alignment alignment = {}) const;
  View minHeight(double height, Alignment alignment = {}) const;
  View maxHeight(double height, Alignment alignment = {}) const;
  View fillWidth(Alignment alignment = {}) const;
  View fillHeight(Alignment alignment = {}) const;
  View fill(Alignment alignment = {}) const;
  View fixedSize(bool horizontal = true, bool vertical = true) const;
  // Like fixedSize, the ideal size along the chosen axes, but never more than is offered: offered less, the
  // view is offered what there is (a scroll view in a dialog on a short window then scrolls).
  View idealSizeUpToOffer(bool horizontal = true, bool vertical = true) const;
  View layoutPriority(double priority) const;
  View offset(double x, double y) const;

  // Decoration and drawing.
  View background(View view, Alignment alignment = {}) const;
  View background(Color color) const;
  View background(Color color, Shape shape) const;
  View overlay(View view, Alignment alignment = {}) const;
  // A line of `width` drawn inside the outline of `shape` over the view.
  View border(Color color, double width = 1, Shape shape = Rectangle()) const;
  View clipShape(Shape shape) const;
  View contentShape(Shape shape) const;
  View opacity(double value) const;
  View scaleEffect(double factor, UnitPoint anchor = {}) const;
  View rotationEffect(double degrees, UnitPoint anchor = {}) const;
  View resizable() const;  // images only: stretch to the frame
  View scaledToFit() const;
  View scaledToFill() const;
  View templateRendering() const;  // pictures: draw their shape only, in the foreground colour
  View interpolation(ImageInterpolation interpolation) const;

  // Inherited values.
  View font(Font font) const;
  View foregroundColor(Color color) const;
  View tint(Color color) const;
  View lineLimit(std::optional<int> lines) const;
  View truncationMode(Truncation mode) const;
  View minimumScaleFactor(double factor) const;
  View multilineTextAlignment(TextAlignment alignment) const;
  View strikethrough(bool active = true) const;
  View underline(bool active = true) const;
  View controlSize(ControlSize size) const;
  // The texts inside can be selected (drag, double-click for a word) and copied (Ctrl+C).
  View textSelection(bool enabled = true) const;
  View disabled(bool disabled) const;
  View environment(std::function<void(Environment&)> change) const;
  template <class Key>
  View environment(typename Key::Value value) const {
    return environment([value](Environment& env) { env.set<Key>(value); });
  }
  // The view layer's colours and fonts below this view (text takes the theme's body font).
  View theme(Theme theme) const;
  // App-defined modifiers and control styles.
  View modifier(const ViewModifier& modifier) const;
  View buttonStyle(ButtonStyle style) const;
  View toggleStyle(ToggleStyle style) const;

  // Interaction.
  View help(std::string tooltip) const;
  View onHover(std::function<void(bool)> action) const;
  View onTapGesture(std::function<void()> action) const;
  View focused(Binding<bool> isFocused) const;
  View onSubmit(std::function<void()> action) const;
  View onExitCommand(std::function<void()> action) const;
  // Raw events over this view (and keys while it has focus); the frame is the view's own, in window points.
  View onRawInput(std::function<bool(const InputEvent& event, Rect frame)> handler) const;

  // Accessibility and identity.
  View accessibilityLabel(std::string label) const;
  View accessibilityValue(std::string value) const;
  View accessibilityIdentifier(std::string identifier) const;
  View accessibilitySelected(bool selected) const;
  // Left out of what assistive tools (and accessibilityElements) see, with everything inside it.
  View accessibilityHidden(bool hidden = true) const;
  // The view and everything inside it become one element, labelled with their labels in reading order.
  View accessibilityCombined() const;
  // False: clicks and hovering pass through this view (and all inside it) to what lies beneath.
  View allowsHitTesting(bool enabled) const;
  View id(std::string identity) const;

  // Lifecycle and effects.
  View onAppear(std::function<void()> action) const;
  View onDisappear(std::function<void()> action) const;
  template <class T>
  View onChange(T value, std::function<void(const T& oldValue, const T& newValue)> action) const {
    return onChangeErased(
        std::any(value),
        [](const std::any& a, const std::any& b) {
          return std::any_cast<const T&>(a) == std::any_cast<const T&>(b);
        },
        [action](const std::any& o, const std::any& n) {
          action(std::any_cast<const T&>(o), std::any_cast<const T&>(n));
        });
  }
  View task(std::string id, TaskBody body, TaskPriority priority = TaskPriority::medium) const;
  // The same for a task that awaits `owner`'s work: it also ends, never resumed again, once the owner is
  // gone.
  View task(std::string id, dispatch::LifetimeGuard owner, TaskBody body,
            TaskPriority priority = TaskPriority::medium) const;
  View onReceive(std::shared_ptr<AnyPublisher> publisher, std::function<void(const std::any&)> action) const;
  // Links handed to the window this view stands in (the app's own scheme, from another launch).
  View onOpenURL(std::function<void(const std::string& url)> action) const;
  template <class T>
  View onReceiveValue(std::shared_ptr<AnyPublisher> publisher, std::function<void(const T&)> action) const {
    return onReceive(std::move(publisher),
                     [action](const std::any& v) { action(std::any_cast<const T&>(v)); });
  }

  // Scrolling.
  View scrollIndicators(bool visible) const;
  View refreshable(std::function<void()> action) const;

  // Presentation.
  View sheet(Binding<bool> isPresented, std::function<View()> content) const;
  template <class Item>
  View sheet(Binding<std::optional<Item>> item, std::function<View(const Item&)> content) const {
    auto current = item.get();
    auto flag = Binding<bool>([item] { return item.get().has_value(); },
                              [item](bool v) {
                                if (!v) item.set(std::nullopt);
                              });
    return sheet(flag, [current, content]() { return current ? content(*current) : View(); });
  }
  View alert(std::string title, Binding<bool> isPresented, std::vector<AlertButton> buttons,
             std::string message = {}) const;
  View confirmationDialog(std::string title, Binding<bool> isPresented, std::vector<AlertButton> buttons,
                          std::string message = {}) const;
  View popover(Binding<bool> isPresented, UnitPoint anchor, std::function<View()> content) const;
  // An in-window overlay drawn over the dimmed page; it takes every click while shown.
  View modalOverlay(Binding<bool> isPresented, std::function<View()> content) const;

 private:
  View onChangeErased(std::any value, std::function<bool(const std::any&, const std::any&)> equal,
                      std::function<void(const std::any&, const std::any&)> action) const;
  std::shared_ptr<const ViewNode> node_;
};

}  // namespace quarro::platform::ui
