// The data behind a View value: its kind, its payload and its children.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::platform::ui {

// Describes a view as plain data: a kind, one payload struct held in a variant, and the child
// views. Whoever builds a node through makeView() pairs the kind with its payload; readers branch
// on the kind and then fetch the payload with as<T>(), so the two must agree. The order of the
// enumerators carries meaning, since isModifier() counts padding and everything after it as a
// modifier. A new view kind therefore belongs before padding.
enum class NodeKind {
  empty,
  text,
  image,
  shape,
  hstack,
  vstack,
  zstack,
  group,
  spacer,
  divider,
  button,
  textField,
  toggle,
  picker,
  menu,
  progress,
  scroll,
  lazyRows,
  grid,
  viewThatFits,
  geometry,
  customLayout,
  component,
  environmentReader,
  video,
  // modifiers with one child
  padding,
  frame,
  flexFrame,
  fixedSize,
  priority,
  offset,
  background,
  overlay,
  clip,
  contentShape,
  opacity,
  scale,
  rotation,
  imageMode,
  environment,
  help,
  hover,
  tap,
  focus,
  submit,
  exitCommand,
  rawInput,
  accessibility,
  identity,
  appear,
  change,
  task,
  receive,
  scrollIndicators,
  refreshable,
  presentation,
  hitTesting
};

struct TextData {
  std::vector<TextRun> runs;
};
struct ImageData {
  std::string systemName;
  std::shared_ptr<const Bitmap> bitmap;
  std::string url;
  std::function<View(const Bitmap&)> asyncContent;
  View placeholder;
};
struct ShapeData {
  Shape shape;
  enum class Paint { fill, stroke, strokeBorder } paint = Paint::fill;
  Color color;
  StrokeStyle style;
  std::shared_ptr<const RadialGradient> gradient;  // fills with it instead of `color`
};
struct StackData {
  HAlign hAlign = HAlign::center;
  VAlign vAlign = VAlign::center;
  Alignment zAlign{};
  // Unset means that no spacing was given, which differs from an explicit 0 as in HStack(0, ...).
  std::optional<double> spacing;
};
struct SpacerData {
  std::optional<double> minLength;
};
struct ButtonData {
  std::function<void()> action;
  ButtonRole role = ButtonRole::none;
};
struct TextFieldData {
  std::string placeholder;
  Binding<std::string> text;
  bool secure = false;
  bool multiline = false;
};
struct ToggleData {
  std::string label;
  Binding<bool> isOn;
};
struct PickerData {
  std::string label;
  Binding<std::string> selection;
  std::vector<PickerOption> options;
};
struct MenuData {
  std::vector<MenuItem> items;
};
struct ProgressData {
  // Unset is distinct from 0: it says that there is no measured value to show.
  std::optional<double> value;
  ProgressStyle style = ProgressStyle::circular;
};
struct ScrollData {
  Axis axis = Axis::vertical;
};
struct LazyRowsData {
  std::vector<int> kinds;
  // Rows are not children of the node. A row's view exists only once this is called with its
  // index.
  std::function<View(std::size_t)> row;
  double spacing = 0;
};
struct GridData {
  GridItem column;
  std::optional<double> spacing;
};
struct FitsData {
  std::optional<Axis> axis;
};
struct GeometryData {
  // Needs a size, so it can run only during layout and not when the node is made.
  std::function<View(Size)> content;
};
struct LayoutData {
  // Shared and const: copies of the payload refer to one layout object, which must not change
  // through them.
  std::shared_ptr<const Layout> layout;
};
struct ComponentData {
  std::function<View(BuildContext&)> body;
  std::string typeName;
};
struct EnvironmentReaderData {
  // Called with the environment in force at this place in the tree, which lets a view be chosen by
  // what its ancestors set.
  std::function<View(const Environment&)> content;
};
struct VideoData {
  std::string surfaceId;
};
struct PaddingData {
  EdgeInsets insets;
};
struct FrameData {
  // Each side is independent: frame(100, std::nullopt) fixes the width and says nothing about the
  // height.
  std::optional<double> width, height;
  Alignment alignment;
};
struct FlexFrameData {
  FrameSpec spec;
};
struct FixedSizeData {
  bool horizontal = true, vertical = true;
  bool upToOffer = false;  // the ideal size only while it fits what is offered
};
// A general numeric payload: the node's kind decides what the numbers mean.
struct NumberData {
  double value = 0;
  double value2 = 0;
  UnitPoint anchor{};
};
struct DecorationData {
  View view;
  Alignment alignment;
};
struct ShapeRefData {
  Shape shape;
};
struct ImageModeData {
  enum class Mode { resizable, fit, fill } mode = Mode::resizable;
};
struct EnvironmentData {
  // Edits the environment it is given, so a modifier touches just the fields it sets and the
  // others pass through.
  std::function<void(Environment&)> change;
};
struct StringData {
  std::string text;
};
struct AccessibilityData {
  std::optional<std::string> label, value, identifier;
  // Unset leaves the matter to other modifiers, while false is a real setting: hidden = false
  // inside a hidden view shows the inner view again.
  std::optional<bool> selected, hidden;
  bool combine = false;  // the subtree is one element for assistive tools
};
struct ActionData {
  std::function<void()> action;
};
struct HoverData {
  std::function<void(bool)> action;
};
struct FocusData {
  Binding<bool> focused;
};
struct RawInputData {
  std::function<bool(const InputEvent&, Rect)> handler;
};
struct AppearData {
  std::function<void()> onAppear, onDisappear;
};
struct ChangeData {
  std::any value;
  // Works on type-erased values, so this function and the action must expect the same type that
  // `value` holds.
  std::function<bool(const std::any&, const std::any&)> equal;
  std::function<void(const std::any&, const std::any&)> action;
};
struct TaskData {
  std::string id;
  TaskBody body;
  TaskPriority priority;
  std::optional<dispatch::LifetimeGuard> owner;
};
struct ReceiveData {
  std::shared_ptr<AnyPublisher> publisher;
  std::function<void(const std::any&)> action;
};
struct BoolData {
  bool value = true;
};
struct PresentationData {
  enum class Kind { sheet, alert, confirmation, popover, overlay } kind = Kind::sheet;
  // Two-way: dismissing the layer writes false here, so the caller's own state learns of it.
  Binding<bool> isPresented;
  std::function<View()> content;
  std::string title, message;
  std::vector<AlertButton> buttons;
  UnitPoint anchor{};
  bool wholeWindow = false;  // an overlay: over the whole window rather than its presenter
};

using NodePayload =
    std::variant<std::monostate, TextData, ImageData, ShapeData, StackData, SpacerData, ButtonData,
                 TextFieldData, ToggleData, PickerData, MenuData, ProgressData, ScrollData, LazyRowsData,
                 GridData, FitsData, GeometryData, LayoutData, ComponentData, EnvironmentReaderData,
                 VideoData, PaddingData, FrameData, FlexFrameData, FixedSizeData, NumberData, DecorationData,
                 ShapeRefData, ImageModeData, EnvironmentData, StringData, AccessibilityData, ActionData,
                 HoverData, FocusData, RawInputData, AppearData, ChangeData, TaskData, ReceiveData, BoolData,
                 PresentationData>;

struct ViewNode {
  NodeKind kind = NodeKind::empty;
  // A default node holds std::monostate, matching NodeKind::empty.
  NodePayload payload;
  std::vector<View> children;

  template <class T>
  const T& as() const {
    // Throws std::bad_variant_access when the payload holds another type, so check `kind` first.
    // The reference is good only while the node keeps this payload.
    return std::get<T>(payload);
  }
};

// Leaves rely on the empty default for the children; a modifier passes the view it wraps as the
// single child.
View makeView(NodeKind kind, NodePayload payload, std::vector<View> children = {});

}  // namespace quarro::platform::ui
