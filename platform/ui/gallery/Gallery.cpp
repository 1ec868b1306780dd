// The gallery page: every kind of view, control and modifier of the view layer in its own look (the theme's
// colours and fonts), for screenshots and render tests. The app's design system is not shown here.
#include "Gallery.hpp"

#include "DrawingSection.hpp"
#include "WindowSection.hpp"

#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/Styles.hpp"
#include "quarro/platform/ui/ViewModifier.hpp"

namespace quarro::platform::ui::gallery {

namespace {

// A titled group of examples on the control background.
View section(const std::string& title, const std::string& subtitle, View content) {
  return VStack(14, HAlign::leading,
                VStack(4, HAlign::leading, Text(title).font(Font::headline()),
                       Text(subtitle).font(Font::callout()).foregroundColor(Color::secondaryText())),
                content)
      .padding(18)
      .fillWidth(Alignment::topLeading())
      .background(Color::controlBackground(), RoundedRectangle(10))
      .border(Color::separator(), 1, RoundedRectangle(10));
}

// An app-defined button style and modifier, as a design system would write them.
ButtonStyle outlined() {
  return [](const ButtonStyleConfiguration& c) {
    auto tint = c.role == ButtonRole::destructive ? Color::red() : Color::accent();
    return c.label.foregroundColor(tint)
        .padding(EdgeInsets{6, 14, 6, 14})
        .background(tint.opacity(c.isPressed ? 0.2 : 0.08), Capsule())
        .border(tint.opacity(0.5), 1, Capsule())
        .opacity(c.isEnabled ? 1 : 0.4);
  };
}

ViewModifier inset() {
  return ViewModifier([](View content, const Environment& env) {
    return content.padding(EdgeInsets{5, 10, 5, 10})
        .background(env.theme.windowBackground, RoundedRectangle(6))
        .border(env.theme.separator, 1, RoundedRectangle(6));
  });
}

View header() {
  return HStack(VAlign::firstTextBaseline,
                VStack(4, HAlign::leading, Text("Workspaces").font(Font::title()),
                       Text("Every view, control and modifier of the view layer.")
                           .foregroundColor(Color::secondaryText())),
                Spacer(12),
                Button([] {}, HStack(6, Image("plus"), Text("New workspace")))
                    .buttonStyle(outlined())
                    .help("Creates a workspace"));
}

View buttons(Binding<std::string> period, Binding<std::string> region, Binding<bool> analytics) {
  auto segment = [period](const std::string& title, const std::string& value) {
    bool on = period.get() == value;
    return Button([period, value] { period.set(value); },
                  Text(title)
                      .foregroundColor(on ? Color::primaryText() : Color::secondaryText())
                      .fillWidth()
                      .padding(EdgeInsets{4, 10, 4, 10})
                      .background(on ? Color::windowBackground() : Color::clear(), RoundedRectangle(5)));
  };
  return section(
      "Buttons and controls", "Plain, styled and destructive buttons; menus, pickers, toggles and segments",
      VStack(
          14, HAlign::leading,
          HStack(10, Button("Plain", [] {}), Button("Connect", [] {}).buttonStyle(outlined()),
                 Button(
                     "Delete", [] {}, ButtonRole::destructive)
                     .buttonStyle(outlined()),
                 Button("Starting", [] {}).buttonStyle(outlined()).disabled(true),
                 Menu(Image("ellipsis").width(24).accessibilityLabel("More"),
                      {MenuItem::section("", {MenuItem::button(
                                                  "Rename", [] {}, ButtonRole::none, "pencil"),
                                              MenuItem::button(
                                                  "Share", [] {}, ButtonRole::none, "person.badge.plus")}),
                       MenuItem::divider(),
                       MenuItem::button(
                           "Delete", [] {}, ButtonRole::destructive, "trash")}),
                 Menu("Sort", {MenuItem::button("By name", [] {}), MenuItem::button("By date", [] {})})),
          HStack(24, Picker("Region", region, {{"Europe (Frankfurt)", "eu"}, {"US East", "us"}}).width(260),
                 Toggle("Share analytics", analytics), Spacer()),
          HStack(0, segment("Hourly", "h"), segment("Monthly", "m"), segment("Yearly", "y"))
              .padding(3)
              .background(Color::separator().opacity(0.5), RoundedRectangle(7))));
}

View status() {
  auto badge = [](const std::string& symbol, const std::string& word, Color tint) {
    return HStack(5, Image(symbol), Text(word)).font(Font::callout()).foregroundColor(tint).modifier(inset());
  };
  auto column = [](const std::string& label, const std::string& value) {
    return VStack(4, HAlign::leading,
                  Text(label).font(Font::caption()).foregroundColor(Color::secondaryText()),
                  Text(value).font(Font::headline()))
        .padding(Edges::horizontal, 10);
  };
  return section(
      "Status", "Symbols, progress, shapes and a row that shares its width",
      VStack(14, HAlign::leading,
             HStack(8, badge("play.fill", "Running · 2h", Color::rgb(0x28A745)),
                    badge("pause.fill", "Paused", Color::rgb(0xD08700)),
                    badge("xmark.icloud.fill", "No GPUs", Color::red())),
             HStack(12, ProgressView().controlSize(ControlSize::small), ProgressView(0.62).width(220),
                    Text("62 %").font(Font::callout().monospaced()).foregroundColor(Color::secondaryText())),
             HStack(12, Rectangle().fill(Color::accent()).width(40).height(24),
                    RoundedRectangle(6).fill(Color::accent().opacity(0.6)).width(40).height(24),
                    Capsule().stroke(Color::accent(), StrokeStyle{2, {}}).width(60).height(24),
                    Circle().strokeBorder(Color::accent(), 3).width(24).height(24),
                    Text("border").padding(4).border(Color::accent(), 2, RoundedRectangle(4))),
             HStack(0, column("SIZE", "8 vCPU"), Spacer(), Divider(), column("STORAGE", "256 GB"), Spacer(),
                    Divider(), column("RATE", "$0.84 / hour"), Spacer())
                 .fixedSize(false, true)));
}

View fields(Binding<std::string> name, Binding<std::string> password, Binding<bool> confirm) {
  auto field = [](const std::string& title, View control) {
    return VStack(6, HAlign::leading, Text(title).foregroundColor(Color::secondaryText()),
                  control.modifier(inset()))
        .fillWidth(Alignment::leading());
  };
  return section("Fields", "Text, password, links and an alert",
                 VStack(14, HAlign::leading,
                        HStack(VAlign::top, field("Name", TextField("my-workspace", name)),
                               field("Password", SecureField("", password))),
                        Text({TextRun{"By continuing you accept the "},
                              TextRun{.text = "terms of service",
                                      .color = Color::accent(),
                                      .link = "https://example.invalid/terms"},
                              TextRun{"."}})
                            .foregroundColor(Color::secondaryText()),
                        Button(
                            "Delete workspace…", [confirm] { confirm.set(true); }, ButtonRole::destructive)
                            .foregroundColor(Color::red())
                            .alert("Delete studio-01?", confirm,
                                   {AlertButton{"Delete", ButtonRole::destructive, [] {}},
                                    AlertButton{"Cancel", ButtonRole::cancel, [] {}}},
                                   "Its disk and snapshots are removed. This cannot be undone.")));
}

View grid() {
  std::vector<View> tiles;
  for (auto [name, symbol] : std::vector<std::pair<std::string, std::string>>{{"Blender", "cpu"},
                                                                              {"Unreal", "gamecontroller"},
                                                                              {"Terminal", "terminal"},
                                                                              {"Files", "folder"},
                                                                              {"Browser", "globe"},
                                                                              {"Keys", "key"}})
    tiles.push_back(VStack(6, Image(symbol).font(Font::system(22)).foregroundColor(Color::accent()),
                           Text(name).lineLimit(1)));
  return section("Grid", "Adaptive columns", LazyVGrid(GridItem{84, infinity, 12}, tiles, 12));
}

View sidebar() {
  auto item = [](const std::string& symbol, const std::string& title, bool selected) {
    return HStack(8, Image(symbol).width(18), Text(title), Spacer())
        .foregroundColor(selected ? Color::primaryText() : Color::secondaryText())
        .padding(EdgeInsets{6, 10, 6, 10})
        .background(selected ? Color::separator() : Color::clear(), RoundedRectangle(6));
  };
  return VStack(2, HAlign::leading, Text("View layer").font(Font::headline()).padding(Edges::bottom, 12),
                item("list.bullet", "Text", true), item("circle", "Shapes", false),
                item("gearshape", "Controls", false), item("rectangle.on.rectangle", "Layout", false),
                Spacer())
      .padding(16)
      .width(200)
      .fillHeight(Alignment::topLeading())
      .background(Color::controlBackground())
      .overlay(Rectangle().fill(Color::separator()).width(1), Alignment::trailing());
}

}  // namespace

View galleryPage() {
  return Component(
      [](BuildContext& ctx) {
        auto name = ctx.state(std::string("studio-01"));
        auto password = ctx.state(std::string("secret"));
        auto period = ctx.state(std::string("m"));
        auto region = ctx.state(std::string("eu"));
        auto analytics = ctx.state(true);
        auto confirm = ctx.state(false);
        auto page = VStack(18, HAlign::leading, header(), buttons(period, region, analytics), status(),
                           fields(name, password, confirm), grid(),
                           section("Drawing and text",
                                   "Gradients, bars, outlines, pictures, weights and runs", drawingSection()),
                           section("Window", "Selectable text, a long pop-up menu, an overlay over one view",
                                   windowSection()))
                        .padding(28);
        return HStack(0, VAlign::top, sidebar(), ScrollView(page).fill());
      },
      "Gallery");
}

}  // namespace quarro::platform::ui::gallery
