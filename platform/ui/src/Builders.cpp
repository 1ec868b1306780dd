// The view builders: each makes a node of its kind; layout, drawing and input live in the host.
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/LazyList.hpp"

#include "ViewNode.hpp"

namespace quarro::platform::ui {

// Packs the arguments of each builder into the data struct for its node kind and passes both to
// makeView, with child views as a separate list. Callbacks are stored here and not called, so
// building a tree runs no row, body or content function. Overloads with fewer arguments fill in
// defaults and end in the same node as the full form. Some builders share a kind and differ only
// in their data, as the image and text field builders do.
View Text(std::string text) {
  return makeView(NodeKind::text, TextData{{TextRun{std::move(text)}}});
}
View Text(std::vector<TextRun> runs) {
  return makeView(NodeKind::text, TextData{std::move(runs)});
}

View Image(std::string systemName) {
  ImageData d;
  d.systemName = std::move(systemName);
  return makeView(NodeKind::image, std::move(d));
}
// The three image builders make the same node kind and are told apart by which ImageData fields
// they fill; this one shares ownership of the bitmap and copies no pixels.
View Image(std::shared_ptr<const Bitmap> bitmap) {
  ImageData d;
  d.bitmap = std::move(bitmap);
  return makeView(NodeKind::image, std::move(d));
}
// The placeholder travels in the node's data, not in its list of children, so code that walks only
// the children will not meet it.
View AsyncImage(std::string url, std::function<View(const Bitmap&)> content, View placeholder) {
  ImageData d;
  d.url = std::move(url);
  d.asyncContent = std::move(content);
  d.placeholder = std::move(placeholder);
  return makeView(NodeKind::image, std::move(d));
}

namespace {
// Every HStack overload ends here. An empty spacing is kept empty, so "not given" stays distinct
// from an explicit 0.
View hstack(std::vector<View> children, VAlign alignment, std::optional<double> spacing) {
  StackData d;
  d.vAlign = alignment;
  d.spacing = spacing;
  return makeView(NodeKind::hstack, d, std::move(children));
}
// The vertical counterpart sets hAlign and leaves vAlign at its default, since a stack's alignment
// works across its axis.
View vstack(std::vector<View> children, HAlign alignment, std::optional<double> spacing) {
  StackData d;
  d.hAlign = alignment;
  d.spacing = spacing;
  return makeView(NodeKind::vstack, d, std::move(children));
}
}  // namespace

View HStack(std::vector<View> children) {
  return hstack(std::move(children), VAlign::center, {});
}
View HStack(double spacing, VAlign alignment, std::vector<View> children) {
  return hstack(std::move(children), alignment, spacing);
}
View HStack(double spacing, std::vector<View> children) {
  return hstack(std::move(children), VAlign::center, spacing);
}
View HStack(VAlign alignment, std::vector<View> children) {
  return hstack(std::move(children), alignment, {});
}
View VStack(std::vector<View> children) {
  return vstack(std::move(children), HAlign::center, {});
}
View VStack(double spacing, HAlign alignment, std::vector<View> children) {
  return vstack(std::move(children), alignment, spacing);
}
View VStack(double spacing, std::vector<View> children) {
  return vstack(std::move(children), HAlign::center, spacing);
}
View VStack(HAlign alignment, std::vector<View> children) {
  return vstack(std::move(children), alignment, {});
}
View ZStack(std::vector<View> children) {
  return ZStack(Alignment{}, std::move(children));
}
View ZStack(Alignment alignment, std::vector<View> children) {
  StackData d;
  d.zAlign = alignment;
  return makeView(NodeKind::zstack, d, std::move(children));
}
// Carries no data of its own, only its children.
View Group(std::vector<View> children) {
  return makeView(NodeKind::group, std::monostate{}, std::move(children));
}
View Spacer(std::optional<double> minLength) {
  return makeView(NodeKind::spacer, SpacerData{minLength});
}
View Divider() {
  return makeView(NodeKind::divider, std::monostate{});
}

// The label is the node's single child, so it can be any view and not just text.
View Button(std::function<void()> action, View label, ButtonRole role) {
  return makeView(NodeKind::button, ButtonData{std::move(action), role}, {std::move(label)});
}
// Takes the title first and the action second, then calls the overload above, which expects the
// action first.
View Button(std::string title, std::function<void()> action, ButtonRole role) {
  return Button(std::move(action), Text(std::move(title)), role);
}
// The two closing flags tell the three text builders apart: both are false here, the first is true
// only for SecureField and the second only for TextEditor.
View TextField(std::string placeholder, Binding<std::string> text) {
  return makeView(NodeKind::textField, TextFieldData{std::move(placeholder), std::move(text), false, false});
}
View SecureField(std::string placeholder, Binding<std::string> text) {
  return makeView(NodeKind::textField, TextFieldData{std::move(placeholder), std::move(text), true, false});
}
// The binding comes before the placeholder here, the reverse of the other two, while TextFieldData
// still takes the placeholder first.
View TextEditor(Binding<std::string> text, std::string placeholder) {
  return makeView(NodeKind::textField, TextFieldData{std::move(placeholder), std::move(text), false, true});
}
View Toggle(std::string label, Binding<bool> isOn) {
  return makeView(NodeKind::toggle, ToggleData{std::move(label), std::move(isOn)});
}
View Picker(std::string label, Binding<std::string> selection, std::vector<PickerOption> options) {
  return makeView(NodeKind::picker, PickerData{std::move(label), std::move(selection), std::move(options)});
}
// The label is a child view, but the items stay plain data and are not turned into views here.
View Menu(View label, std::vector<MenuItem> items) {
  return makeView(NodeKind::menu, MenuData{std::move(items)}, {std::move(label)});
}
// Builds the label as a row, 4 apart and centred, of the title and a small bold chevron, then uses
// the overload above.
View Menu(std::string title, std::vector<MenuItem> items) {
  return Menu(HStack(4, VAlign::center,
                     {Text(std::move(title)), Image("chevron.down").font(Font::system(9, FontWeight::bold))}),
              std::move(items));
}
View ProgressView() {
  return makeView(NodeKind::progress, ProgressData{});
}
// An empty value marks progress without a known amount; the overload below sets the value and
// leaves the style at its default.
View ProgressView(ProgressStyle style) {
  return makeView(NodeKind::progress, ProgressData{std::nullopt, style});
}
View ProgressView(double value) {
  return makeView(NodeKind::progress, ProgressData{value});
}
View ScrollView(View content, Axis axis) {
  return makeView(NodeKind::scroll, ScrollData{axis}, {std::move(content)});
}
// Makes two nodes, a scroll node around a lazyRows node. The row function is only stored, so a
// list of 10,000 rows creates no row views at this point.
View LazyList(std::vector<int> rowKinds, std::function<View(std::size_t)> row, double spacing) {
  return ScrollView(makeView(NodeKind::lazyRows, LazyRowsData{std::move(rowKinds), std::move(row), spacing}));
}
View LazyVGrid(GridItem column, std::vector<View> children, std::optional<double> spacing) {
  return makeView(NodeKind::grid, GridData{column, spacing}, std::move(children));
}
View ViewThatFits(std::vector<View> children, std::optional<Axis> axis) {
  return makeView(NodeKind::viewThatFits, FitsData{axis}, std::move(children));
}
// The node starts without children, because its content depends on a size that is not known while
// the tree is built.
View GeometryReader(std::function<View(Size)> content) {
  return makeView(NodeKind::geometry, GeometryData{std::move(content)});
}
// The layout is shared and const, so several nodes can use one object and none can change it
// through this pointer.
View CustomLayout(std::shared_ptr<const Layout> layout, std::vector<View> children) {
  return makeView(NodeKind::customLayout, LayoutData{std::move(layout)}, std::move(children));
}
// The body receives a BuildContext when it is called, so the component's view does not exist yet
// when this returns.
View Component(std::function<View(BuildContext&)> body, std::string typeName) {
  return makeView(NodeKind::component, ComponentData{std::move(body), std::move(typeName)});
}
View EnvironmentReader(std::function<View(const Environment&)> content) {
  return makeView(NodeKind::environmentReader, EnvironmentReaderData{std::move(content)});
}
View VideoSurface(std::string surfaceId) {
  return makeView(NodeKind::video, VideoData{std::move(surfaceId)});
}

}  // namespace quarro::platform::ui
