// The modifiers of View: each wraps the view in a node that the host reads during layout and drawing.
#include "quarro/platform/ui/View.hpp"

#include "ViewNode.hpp"
#include "quarro/platform/ui/Styles.hpp"
#include "quarro/platform/ui/Theme.hpp"
#include "quarro/platform/ui/ViewModifier.hpp"
#include "quarro/platform/ui/WindowOverlay.hpp"

namespace quarro::platform::ui {

// Builds view trees by wrapping: a modifier leaves its view unchanged and returns a new node with
// that view as its only child. The order of calls is therefore the order of nesting, so
// padding(8).background(c) colours the padding too, while background(c).padding(8) leaves it
// clear. The kind tells readers which payload type to expect, so the two must match. Shorthands
// end in a few general modifiers, and those for inherited settings store a function that later
// changes an Environment.
View makeView(NodeKind kind, NodePayload payload, std::vector<View> children) {
  auto node = std::make_shared<ViewNode>();
  node->kind = kind;
  node->payload = std::move(payload);
  node->children = std::move(children);
  return View(std::move(node));
}

namespace {
// All default-constructed views share this one node. It is made through the constructor that takes
// a node; the default constructor would call back into this function. Being local to the function,
// it is ready even for views created during static initialisation.
View emptyView() {
  static const View empty = makeView(NodeKind::empty, std::monostate{});
  return empty;
}
}  // namespace

View::View() : node_(emptyView().nodePtr()) {}

// A payload with commas between its braces needs parentheses around it, or the preprocessor takes
// it for several arguments.
#define QUARRO_WRAP(kind, payload) makeView(NodeKind::kind, payload, {*this})

View View::padding(double all) const {
  return padding(EdgeInsets{all, all, all, all});
}
// Sides not named in edges keep the default of EdgeInsets.
View View::padding(Edges edges, double length) const {
  EdgeInsets in;
  if (has(edges, Edges::top)) in.top = length;
  if (has(edges, Edges::leading)) in.leading = length;
  if (has(edges, Edges::bottom)) in.bottom = length;
  if (has(edges, Edges::trailing)) in.trailing = length;
  return padding(in);
}
View View::padding(EdgeInsets insets) const {
  return QUARRO_WRAP(padding, PaddingData{insets});
}
View View::frame(std::optional<double> width, std::optional<double> height, Alignment alignment) const {
  return QUARRO_WRAP(frame, (FrameData{width, height, alignment}));
}
View View::frame(const FrameSpec& spec) const {
  return QUARRO_WRAP(flexFrame, FlexFrameData{spec});
}
// The height goes on as nullopt rather than 0, so it stays unset instead of collapsing the view.
View View::width(double width, Alignment alignment) const {
  return frame(width, std::nullopt, alignment);
}
View View::height(double height, Alignment alignment) const {
  return frame(std::nullopt, height, alignment);
}
// Limits go into a flexFrame node, fixed sizes into a frame node. Chaining minWidth and maxWidth
// nests two nodes; a FrameSpec with both fields set needs only one.
View View::minWidth(double width, Alignment alignment) const {
  return frame(FrameSpec{.minWidth = width, .alignment = alignment});
}
View View::maxWidth(double width, Alignment alignment) const {
  return frame(FrameSpec{.maxWidth = width, .alignment = alignment});
}
View View::minHeight(double height, Alignment alignment) const {
  return frame(FrameSpec{.minHeight = height, .alignment = alignment});
}
View View::maxHeight(double height, Alignment alignment) const {
  return frame(FrameSpec{.maxHeight = height, .alignment = alignment});
}
// Filling is a maximum without a bound, not a fixed size.
View View::fillWidth(Alignment alignment) const {
  return maxWidth(infinity, alignment);
}
View View::fillHeight(Alignment alignment) const {
  return maxHeight(infinity, alignment);
}
// Sets both axes in one node, where fillWidth().fillHeight() would nest two.
View View::fill(Alignment alignment) const {
  return frame(FrameSpec{.maxWidth = infinity, .maxHeight = infinity, .alignment = alignment});
}
View View::fixedSize(bool horizontal, bool vertical) const {
  return QUARRO_WRAP(fixedSize, (FixedSizeData{horizontal, vertical}));
}
// Shares its node kind with fixedSize; the third field, true here, is what tells them apart.
View View::idealSizeUpToOffer(bool horizontal, bool vertical) const {
  return QUARRO_WRAP(fixedSize, (FixedSizeData{horizontal, vertical, true}));
}
View View::layoutPriority(double priority) const {
  return QUARRO_WRAP(priority, NumberData{priority});
}
View View::offset(double x, double y) const {
  return QUARRO_WRAP(offset, (NumberData{x, y}));
}

// The decoration travels in the payload, not as a second child, so code that walks the children of
// this node meets only the decorated view.
View View::background(View view, Alignment alignment) const {
  return QUARRO_WRAP(background, (DecorationData{std::move(view), alignment}));
}
View View::background(Color color) const {
  return background(Rectangle().fill(color));
}
View View::background(Color color, Shape shape) const {
  return background(shape.fill(color));
}
View View::overlay(View view, Alignment alignment) const {
  return QUARRO_WRAP(overlay, (DecorationData{std::move(view), alignment}));
}
// An overlay, so the line is painted above the view's content and not beneath it.
View View::border(Color color, double width, Shape shape) const {
  return overlay(shape.strokeBorder(color, width));
}
View View::clipShape(Shape shape) const {
  return QUARRO_WRAP(clip, ShapeRefData{shape});
}
View View::contentShape(Shape shape) const {
  return QUARRO_WRAP(contentShape, ShapeRefData{shape});
}
View View::opacity(double value) const {
  return QUARRO_WRAP(opacity, NumberData{value});
}
// NumberData also serves offset, which uses the second number for y. Here 0 only fills that place
// so that the anchor comes third.
View View::scaleEffect(double factor, UnitPoint anchor) const {
  return QUARRO_WRAP(scale, (NumberData{factor, 0, anchor}));
}
View View::rotationEffect(double degrees, UnitPoint anchor) const {
  return QUARRO_WRAP(rotation, (NumberData{degrees, 0, anchor}));
}
// This and the two modifiers below each add a node of their own, so resizable().scaledToFit()
// gives two nested imageMode nodes.
View View::resizable() const {
  return QUARRO_WRAP(imageMode, ImageModeData{ImageModeData::Mode::resizable});
}
View View::scaledToFit() const {
  return QUARRO_WRAP(imageMode, ImageModeData{ImageModeData::Mode::fit});
}
View View::scaledToFill() const {
  return QUARRO_WRAP(imageMode, ImageModeData{ImageModeData::Mode::fill});
}

View View::templateRendering() const {
  return environment([](Environment& e) { e.templateImages = true; });
}
View View::interpolation(ImageInterpolation interpolation) const {
  return environment([interpolation](Environment& e) { e.interpolation = interpolation; });
}

// The function is stored and runs after this call has returned, so it must own what it uses. The
// modifiers here therefore capture by value.
View View::environment(std::function<void(Environment&)> change) const {
  return QUARRO_WRAP(environment, EnvironmentData{std::move(change)});
}
// Replaces the inherited font and tint as well, so those set further out do not reach into a
// themed view. One set closer to the view still wins: in font(f).theme(t) the font node is the
// inner one, and f stays.
View View::theme(Theme theme) const {
  return environment([theme](Environment& e) {
    e.theme = theme;
    e.font = theme.body;
    e.tint = theme.accent;
    // Marks the tint as the theme's accent, as opposed to one set through tint.
    e.tintChosen = false;
  });
}
View View::modifier(const ViewModifier& modifier) const {
  return modifier.apply(*this);
}
// Styles are stored under a key type, not in a field of Environment as the font and the tint are.
View View::buttonStyle(ButtonStyle style) const {
  return environment<ButtonStyleKey>(std::move(style));
}
View View::toggleStyle(ToggleStyle style) const {
  return environment<ToggleStyleKey>(std::move(style));
}
View View::font(Font f) const {
  return environment([f](Environment& e) { e.font = f; });
}
// While no colour is set, queries report the theme's primaryText for texts, images and text
// fields.
View View::foregroundColor(Color c) const {
  return environment([c](Environment& e) { e.foreground = c; });
}
View View::tint(Color c) const {
  return environment([c](Environment& e) {
    e.tint = c;
    e.tintChosen = true;
  });
}
// Passing nullopt is a setting too: it clears a limit inherited from further out.
View View::lineLimit(std::optional<int> lines) const {
  return environment([lines](Environment& e) { e.lineLimit = lines; });
}
View View::truncationMode(Truncation mode) const {
  return environment([mode](Environment& e) { e.truncation = mode; });
}
View View::minimumScaleFactor(double factor) const {
  return environment([factor](Environment& e) { e.minimumScaleFactor = factor; });
}
View View::multilineTextAlignment(TextAlignment alignment) const {
  return environment([alignment](Environment& e) { e.textAlignment = alignment; });
}
// Plain assignment, so an inner false undoes an outer true; disabled, by contrast, combines with
// the inherited value.
View View::strikethrough(bool active) const {
  return environment([active](Environment& e) { e.strikethrough = active; });
}
View View::underline(bool active) const {
  return environment([active](Environment& e) { e.underline = active; });
}
View View::controlSize(ControlSize size) const {
  return environment([size](Environment& e) { e.controlSize = size; });
}
View View::disabled(bool disabled) const {
  // Disabling only ever narrows: an enabled child of a disabled parent stays disabled.
  return environment([disabled](Environment& e) { e.enabled = e.enabled && !disabled; });
}

View View::help(std::string tooltip) const {
  return QUARRO_WRAP(help, StringData{std::move(tooltip)});
}
View View::onHover(std::function<void(bool)> action) const {
  return QUARRO_WRAP(hover, HoverData{std::move(action)});
}
View View::onTapGesture(std::function<void()> action) const {
  return QUARRO_WRAP(tap, ActionData{std::move(action)});
}
View View::focused(Binding<bool> isFocused) const {
  return QUARRO_WRAP(focus, FocusData{std::move(isFocused)});
}
View View::onSubmit(std::function<void()> action) const {
  return QUARRO_WRAP(submit, ActionData{std::move(action)});
}
View View::onExitCommand(std::function<void()> action) const {
  return QUARRO_WRAP(exitCommand, ActionData{std::move(action)});
}
View View::onRawInput(std::function<bool(const InputEvent&, Rect)> handler) const {
  return QUARRO_WRAP(rawInput, RawInputData{std::move(handler)});
}

// The payload is filled by position: label, value, identifier. Each of these three modifiers sets
// one field and leaves the others unset, so stacked ones add up when a query collects them.
View View::accessibilityLabel(std::string label) const {
  return QUARRO_WRAP(accessibility, (AccessibilityData{std::move(label), {}, {}}));
}
View View::accessibilityValue(std::string value) const {
  return QUARRO_WRAP(accessibility, (AccessibilityData{{}, std::move(value), {}}));
}
View View::accessibilityIdentifier(std::string identifier) const {
  return QUARRO_WRAP(accessibility, (AccessibilityData{{}, {}, std::move(identifier)}));
}
View View::id(std::string identity) const {
  return QUARRO_WRAP(identity, StringData{std::move(identity)});
}

// Shares the appear node kind with onDisappear, and each leaves the other's action empty. Whoever
// runs them must check first, as calling an empty std::function throws.
View View::onAppear(std::function<void()> action) const {
  return QUARRO_WRAP(appear, (AppearData{std::move(action), {}}));
}
View View::onDisappear(std::function<void()> action) const {
  return QUARRO_WRAP(appear, (AppearData{{}, std::move(action)}));
}
// The value's type is erased, so the caller brings the comparison. equal and action must cast both
// arguments to the type that was stored, or std::any_cast fails.
View View::onChangeErased(std::any value, std::function<bool(const std::any&, const std::any&)> equal,
                          std::function<void(const std::any&, const std::any&)> action) const {
  return QUARRO_WRAP(change, (ChangeData{std::move(value), std::move(equal), std::move(action)}));
}
// Stores nullopt as the owner; the overload below ties the task to a LifetimeGuard instead.
View View::task(std::string id, TaskBody body, TaskPriority priority) const {
  return QUARRO_WRAP(task, (TaskData{std::move(id), std::move(body), priority, std::nullopt}));
}
View View::task(std::string id, dispatch::LifetimeGuard owner, TaskBody body, TaskPriority priority) const {
  return QUARRO_WRAP(task, (TaskData{std::move(id), std::move(body), priority, std::move(owner)}));
}
// The node shares ownership of the publisher, so it lives at least as long as this view's node.
View View::onReceive(std::shared_ptr<AnyPublisher> publisher,
                     std::function<void(const std::any&)> action) const {
  return QUARRO_WRAP(receive, (ReceiveData{std::move(publisher), std::move(action)}));
}

View View::scrollIndicators(bool visible) const {
  return QUARRO_WRAP(scrollIndicators, BoolData{visible});
}
View View::refreshable(std::function<void()> action) const {
  return QUARRO_WRAP(refreshable, ActionData{std::move(action)});
}

// content is kept as a function, so the sheet's views are not built by this call. isPresented is a
// binding rather than a plain bool, so the node refers to the caller's state and not to a
// snapshot.
View View::sheet(Binding<bool> isPresented, std::function<View()> content) const {
  PresentationData p;
  p.kind = PresentationData::Kind::sheet;
  p.isPresented = std::move(isPresented);
  p.content = std::move(content);
  return QUARRO_WRAP(presentation, std::move(p));
}
View View::alert(std::string title, Binding<bool> isPresented, std::vector<AlertButton> buttons,
                 std::string message) const {
  PresentationData p;
  p.kind = PresentationData::Kind::alert;
  p.isPresented = std::move(isPresented);
  p.title = std::move(title);
  p.message = std::move(message);
  p.buttons = std::move(buttons);
  return QUARRO_WRAP(presentation, std::move(p));
}
// Fills the same fields as alert; only the kind differs.
View View::confirmationDialog(std::string title, Binding<bool> isPresented, std::vector<AlertButton> buttons,
                              std::string message) const {
  PresentationData p;
  p.kind = PresentationData::Kind::confirmation;
  p.isPresented = std::move(isPresented);
  p.title = std::move(title);
  p.message = std::move(message);
  p.buttons = std::move(buttons);
  return QUARRO_WRAP(presentation, std::move(p));
}
// The one presentation here that sets an anchor; the others keep the default.
View View::popover(Binding<bool> isPresented, UnitPoint anchor, std::function<View()> content) const {
  PresentationData p;
  p.kind = PresentationData::Kind::popover;
  p.isPresented = std::move(isPresented);
  p.content = std::move(content);
  p.anchor = anchor;
  return QUARRO_WRAP(presentation, std::move(p));
}
View View::modalOverlay(Binding<bool> isPresented, std::function<View()> content) const {
  PresentationData p;
  p.kind = PresentationData::Kind::overlay;
  p.isPresented = std::move(isPresented);
  p.content = std::move(content);
  return QUARRO_WRAP(presentation, std::move(p));
}

// Like modalOverlay but with wholeWindow set. As a free function it has no *this for QUARRO_WRAP,
// so it names the presenter as the child itself.
View windowOverlay(const View& presenter, Binding<bool> isPresented, std::function<View()> content) {
  PresentationData p;
  p.kind = PresentationData::Kind::overlay;
  p.isPresented = std::move(isPresented);
  p.content = std::move(content);
  p.wholeWindow = true;
  return makeView(NodeKind::presentation, std::move(p), {presenter});
}

#undef QUARRO_WRAP

// A plain body takes precedence over one that reads the environment. With neither set, the content
// comes back unwrapped.
View ViewModifier::apply(View content) const {
  if (body_) return body_(std::move(content));
  if (!environmentBody_) return content;
  // The environment is not known yet, so the body waits inside a reader. The lambda owns the
  // content and a copy of the body, which lets it outlive this modifier and lets the modifier be
  // applied again.
  return EnvironmentReader([content = std::move(content), body = environmentBody_](const Environment& env) {
    return body(content, env);
  });
}

}  // namespace quarro::platform::ui
