// The view builders: text, images, shapes, stacks, controls, containers and custom layouts.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarro/platform/ui/Bitmap.hpp"
#include "quarro/platform/ui/BuildContext.hpp"
#include "quarro/platform/ui/Layout.hpp"
#include "quarro/platform/ui/MenuItem.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::platform::ui {

// A run of text with its own look; `link` makes it open that address when clicked. `font` replaces the
// inherited font; `weight`, `italic` and `monospaced` change only that of the inherited (or the run's) font.
struct TextRun {
  std::string text;
  std::optional<Font> font;
  std::optional<Color> color;
  bool strikethrough = false;
  std::optional<std::string> link;
  bool underline = false;
  std::optional<FontWeight> weight;
  bool italic = false;
  bool monospaced = false;
};

View Text(std::string text);
View Text(std::vector<TextRun> runs);

// A named symbol, drawn at the inherited font's size and weight.
View Image(std::string systemName);
View Image(std::shared_ptr<const Bitmap> bitmap);
// Loads through the window's image loader; `placeholder` shows while loading and after a failure.
View AsyncImage(std::string url, std::function<View(const Bitmap&)> content, View placeholder);

// Stacks take their spacing, then their alignment, then their children, as one vector here or as arguments
// below; a stack given no spacing uses the default one, and no alignment centres.
View HStack(std::vector<View> children);
View HStack(double spacing, VAlign alignment, std::vector<View> children);
View HStack(double spacing, std::vector<View> children);
View HStack(VAlign alignment, std::vector<View> children);
View VStack(std::vector<View> children);
View VStack(double spacing, HAlign alignment, std::vector<View> children);
View VStack(double spacing, std::vector<View> children);
View VStack(HAlign alignment, std::vector<View> children);
View ZStack(std::vector<View> children);
View ZStack(Alignment alignment, std::vector<View> children);
// Children that flatten into the enclosing container.
View Group(std::vector<View> children);

// The same with the children as arguments: VStack(12, HAlign::leading, title, subtitle), HStack(8, icon,
// label), ZStack(Alignment::topLeading(), a, b).
template <class... C>
concept Views = (std::convertible_to<C, View> && ...);

template <Views... C>
View HStack(double spacing, VAlign alignment, C&&... children) {
  return HStack(spacing, alignment, std::vector<View>{View(std::forward<C>(children))...});
}
template <Views... C>
View HStack(double spacing, C&&... children) {
  return HStack(spacing, std::vector<View>{View(std::forward<C>(children))...});
}
template <Views... C>
View HStack(VAlign alignment, C&&... children) {
  return HStack(alignment, std::vector<View>{View(std::forward<C>(children))...});
}
template <Views... C>
View VStack(double spacing, HAlign alignment, C&&... children) {
  return VStack(spacing, alignment, std::vector<View>{View(std::forward<C>(children))...});
}
template <Views... C>
View VStack(double spacing, C&&... children) {
  return VStack(spacing, std::vector<View>{View(std::forward<C>(children))...});
}
template <Views... C>
View VStack(HAlign alignment, C&&... children) {
  return VStack(alignment, std::vector<View>{View(std::forward<C>(children))...});
}
template <Views... C>
View ZStack(Alignment alignment, C&&... children) {
  return ZStack(alignment, std::vector<View>{View(std::forward<C>(children))...});
}
// Default spacing and centred.
template <Views... C>
View HStack(View first, C&&... rest) {
  return HStack(std::vector<View>{std::move(first), View(std::forward<C>(rest))...});
}
template <Views... C>
View VStack(View first, C&&... rest) {
  return VStack(std::vector<View>{std::move(first), View(std::forward<C>(rest))...});
}
template <Views... C>
View ZStack(View first, C&&... rest) {
  return ZStack(std::vector<View>{std::move(first), View(std::forward<C>(rest))...});
}
template <class Range, class Fn>
View ForEach(const Range& items, Fn&& build) {
  std::vector<View> out;
  for (const auto& item : items) out.push_back(build(item));
  return Group(std::move(out));
}
View Spacer(std::optional<double> minLength = {});
View Divider();

View Button(std::function<void()> action, View label, ButtonRole role = ButtonRole::none);
View Button(std::string title, std::function<void()> action, ButtonRole role = ButtonRole::none);
View TextField(std::string placeholder, Binding<std::string> text);
View SecureField(std::string placeholder, Binding<std::string> text);
View TextEditor(Binding<std::string> text, std::string placeholder = {});
// A switch with its label before it.
View Toggle(std::string label, Binding<bool> isOn);
struct PickerOption {
  std::string title;
  std::string value;
};
// A pop-up button that lists the options.
View Picker(std::string label, Binding<std::string> selection, std::vector<PickerOption> options);
View Menu(View label, std::vector<MenuItem> items);
View Menu(std::string title, std::vector<MenuItem> items);

// Indeterminate and circular without a value; linear with one (0 to 1).
View ProgressView();
View ProgressView(double value);
enum class ProgressStyle { circular, linear };
// Indeterminate in the given style: a linear one is a bar with a segment sliding along it.
View ProgressView(ProgressStyle style);

View ScrollView(View content, Axis axis = Axis::vertical);
struct GridItem {
  double minimum = 80;
  double maximum = infinity;
  std::optional<double> spacing;
  // Where a cell sits in its column and row: cards of different heights in one row line up at their top.
  Alignment alignment = Alignment::top();
};
// A lazy grid with as many adaptive columns of at least `column.minimum` as fit.
View LazyVGrid(GridItem column, std::vector<View> children, std::optional<double> spacing = {});
// The first child whose ideal size fits the offer (along `axes`), else the last.
View ViewThatFits(std::vector<View> children, std::optional<Axis> axis = {});
View GeometryReader(std::function<View(Size)> content);
View CustomLayout(std::shared_ptr<const Layout> layout, std::vector<View> children);
// A view with a body of its own: state and environment come through the context. Its state is kept by
// `typeName` and place (or by `.id(...)`), so name the type.
View Component(std::function<View(BuildContext&)> body, std::string typeName = {});
// Content built from the environment where it stands: the theme, app-defined keys, the appearance.
View EnvironmentReader(std::function<View(const Environment&)> content);
// A place for a video picture that is drawn apart from the view tree.
View VideoSurface(std::string surfaceId);

}  // namespace quarro::platform::ui
