// The gallery page: every kind of view and control in the look of the app's design, for screenshots.
#include "Gallery.hpp"

#include "quarro/platform/ui/Builders.hpp"

namespace quarro::platform::ui::gallery {

namespace {

Color base100() {
  return Color::dynamic(0x1A1A1A, 0xF8F4E6);
}
Color base200() {
  return Color::dynamic(0x222222, 0xFBFAF5);
}
Color base300() {
  return Color::dynamic(0x383838, 0xE6DFCC);
}
Color content() {
  return Color::dynamic(0xF5F5F5, 0x1F1B16);
}
Color muted() {
  return Color::dynamic(0xA3A3A3, 0x5A5247);
}
Color subtle() {
  return Color::dynamic(0x717171, 0x7A7163);
}
Color primary() {
  return Color::rgb(0xD7263D);
}
Color success() {
  return Color::dynamic(0x36D399, 0x047857);
}
Color warning() {
  return Color::dynamic(0xFBBD23, 0xB45309);
}
Color info() {
  return Color::dynamic(0x38BDF8, 0x0369A1);
}

View card(View body) {
  return body.padding(18)
      .frame(FrameSpec{.maxWidth = infinity, .alignment = Alignment::topLeading()})
      .background(base200())
      .clipShape(RoundedRectangle(16))
      .overlay(RoundedRectangle(16).strokeBorder(base300(), 1));
}

View sectionTitle(const std::string& title, const std::string& subtitle) {
  return VStack({Text(title).font(Font::system(15, FontWeight::semibold)).foregroundColor(content()),
                 Text(subtitle).font(Font::system(12)).foregroundColor(muted())},
                HAlign::leading, 4);
}

View primaryButton(const std::string& title, const std::string& symbol) {
  return Button([] {}, HStack({Image(symbol), Text(title)}, VAlign::center, 6)
                           .font(Font::system(13, FontWeight::semibold))
                           .foregroundColor(Color::white())
                           .padding(EdgeInsets{9, 16, 9, 16})
                           .background(primary())
                           .clipShape(RoundedRectangle(10)))
      .help("Creates a workspace");
}

View pill(const std::string& title, Color tint, Color fill, bool outline, std::optional<std::string> symbol) {
  std::vector<View> row;
  if (symbol) row.push_back(Image(*symbol));
  row.push_back(Text(title));
  auto v = HStack(row, VAlign::center, 5)
               .font(Font::system(13, FontWeight::semibold))
               .foregroundColor(tint)
               .padding(Edges::horizontal, 12)
               .frame(std::nullopt, 32)
               .background(fill);
  if (outline) v = v.overlay(RoundedRectangle(10).strokeBorder(base300(), 1));
  return Button([] {}, v.clipShape(RoundedRectangle(10)));
}

View statusPill(const std::string& symbol, const std::string& word, Color tint, Color bg,
                bool spinner = false) {
  return HStack(
             {spinner
                  ? ProgressView().controlSize(ControlSize::small).tint(tint).scaleEffect(0.6).frame(11, 11)
                  : Image(symbol).font(Font::system(11, FontWeight::bold)),
              Text(word).font(Font::system(11, FontWeight::medium))},
             VAlign::center, 6)
      .foregroundColor(tint)
      .padding(EdgeInsets{5, 10, 5, 12})
      .background(bg)
      .clipShape(Capsule())
      .overlay(Capsule().strokeBorder(tint.opacity(0.25), 1));
}

View badge(const std::string& text, Color color) {
  return Text(text)
      .font(Font::system(10, FontWeight::semibold))
      .foregroundColor(color)
      .padding(EdgeInsets{4, 8, 4, 8})
      .background(color.opacity(0.15))
      .clipShape(Capsule());
}

View statBox() {
  auto column = [](const std::string& label, const std::string& value, std::optional<std::string> struck,
                   std::optional<std::string> suffix) {
    std::vector<View> line{
        Text(value).font(Font::system(14, FontWeight::semibold)).foregroundColor(content())};
    if (struck)
      line.push_back(Text(*struck)
                         .font(Font::system(12, FontWeight::semibold))
                         .strikethrough()
                         .foregroundColor(subtle()));
    if (suffix) line.push_back(Text(*suffix).font(Font::system(11)).foregroundColor(subtle()));
    return VStack({Text(label).font(Font::system(11, FontWeight::medium)).foregroundColor(subtle()),
                   HStack(line, VAlign::firstTextBaseline, 4).lineLimit(1).minimumScaleFactor(0.8)},
                  HAlign::leading, 6)
        .padding(EdgeInsets{10, 8, 10, 8});
  };
  return HStack({column("SIZE", "8 vCPU", std::nullopt, std::nullopt), Spacer(),
                 Rectangle().fill(base300()).frame(1, std::nullopt),
                 column("STORAGE", "256 GB", "128 GB", std::nullopt), Spacer(),
                 Rectangle().fill(base300()).frame(1, std::nullopt),
                 column("RATE", "$0.84", std::nullopt, "/ hour"), Spacer()},
                VAlign::center, 0)
      .fixedSize(false, true)
      .background(base100())
      .clipShape(RoundedRectangle(12))
      .overlay(RoundedRectangle(12).strokeBorder(base300(), 1));
}

View field(const std::string& title, const std::string& placeholder, Binding<std::string> binding,
           bool secure) {
  return VStack({Text(title).font(Font::system(13)).foregroundColor(muted()),
                 (secure ? SecureField(placeholder, binding) : TextField(placeholder, binding))
                     .font(Font::system(14))
                     .foregroundColor(content())
                     .padding(EdgeInsets{12, 14, 12, 14})
                     .background(base100())
                     .clipShape(RoundedRectangle(10))
                     .overlay(RoundedRectangle(10).strokeBorder(base300(), 1))},
                HAlign::leading, 8);
}

View segmented(Binding<std::string> selection) {
  std::vector<View> segments;
  for (auto& [title, value] :
       std::vector<std::pair<std::string, std::string>>{{"Hourly", "h"}, {"Monthly", "m"}, {"Yearly", "y"}}) {
    bool on = selection.get() == value;
    segments.push_back(Button([selection, value] { selection.set(value); },
                              Text(title)
                                  .font(Font::system(12, on ? FontWeight::medium : FontWeight::regular))
                                  .foregroundColor(on ? content() : muted())
                                  .frame(FrameSpec{.maxWidth = infinity})
                                  .padding(EdgeInsets{6, 12, 6, 12})
                                  .background(on ? base300() : Color::clear())
                                  .clipShape(RoundedRectangle(8))));
  }
  return HStack(segments, VAlign::center, 0)
      .padding(4)
      .background(base100())
      .clipShape(RoundedRectangle(10))
      .overlay(RoundedRectangle(10).strokeBorder(base300(), 1))
      .fixedSize(false, true);
}

View avatar(const std::string& initials, double size) {
  return ZStack(
             {Circle().fill(base300()),
              Text(initials).font(Font::system(size * 0.4, FontWeight::semibold)).foregroundColor(content())})
      .frame(size, size)
      .clipShape(Circle());
}

View sidebar() {
  auto item = [](const std::string& symbol, const std::string& title, bool selected) {
    return HStack({Image(symbol).frame(18, std::nullopt),
                   Text(title).font(Font::system(13, selected ? FontWeight::semibold : FontWeight::regular)),
                   Spacer()},
                  VAlign::center, 8)
        .foregroundColor(selected ? content() : muted())
        .padding(EdgeInsets{7, 10, 7, 10})
        .background(selected ? base300() : Color::clear())
        .clipShape(RoundedRectangle(8));
  };
  return VStack({HStack({ZStack({RoundedRectangle(8.6).fill(primary()),
                                 Image("cpu").foregroundColor(Color::white())})
                             .frame(32, 32),
                         Text("Quarro").font(Font::system(17, FontWeight::bold)).foregroundColor(content())},
                        VAlign::center, 10)
                     .padding(Edges::bottom, 14),
                 item("desktopcomputer", "Workspaces", true), item("server.rack", "Machines", false),
                 item("folder", "Files", false), item("person.2", "People", false),
                 item("creditcard.fill", "Billing", false), Spacer(),
                 HStack({avatar("VZ", 28), VStack({Text("vad ziviradu")
                                                       .font(Font::system(12, FontWeight::medium))
                                                       .foregroundColor(content()),
                                                   Text("vad@example.invalid")
                                                       .font(Font::system(11))
                                                       .foregroundColor(subtle())
                                                       .lineLimit(1)},
                                                  HAlign::leading, 1)},
                        VAlign::center, 8)},
                HAlign::leading, 2)
      .padding(16)
      .frame(FrameSpec{
          .minWidth = 210, .maxWidth = 210, .maxHeight = infinity, .alignment = Alignment::topLeading()})
      .background(Color::dynamic(0x141414, 0xF0EAD8));
}

}  // namespace

View galleryPage() {
  return Component(
      [](BuildContext& ctx) {
        auto name = ctx.state(std::string("studio-01"));
        auto password = ctx.state(std::string("secret"));
        auto seg = ctx.state(std::string("m"));
        auto region = ctx.state(std::string("eu"));
        auto analytics = ctx.state(true);
        auto confirm = ctx.state(false);

        auto header = HStack(
            {VStack(
                 {Text("Workspaces").font(Font::system(24, FontWeight::semibold)).foregroundColor(content()),
                  Text("Cloud workstations you can stream to, from anywhere.")
                      .font(Font::system(14))
                      .foregroundColor(muted())},
                 HAlign::leading, 4),
             Spacer(12), primaryButton("New workspace", "plus")},
            VAlign::firstTextBaseline);

        auto buttons = card(VStack(
            {sectionTitle("Buttons", "Primary, pill and ghost buttons; menus and pickers"),
             HStack(
                 {pill("Connect", Color::white(), primary(), false, "play.fill"),
                  pill("Pause", content(), Color::clear(), true, "pause.fill"),
                  pill("Starting", muted(), Color::clear(), true, std::nullopt).opacity(0.5).disabled(true),
                  Button([] {}, Text("Cancel")
                                    .font(Font::system(13, FontWeight::medium))
                                    .foregroundColor(muted())
                                    .padding(EdgeInsets{9, 12, 9, 12})),
                  Menu(Image("ellipsis").foregroundColor(muted()).frame(28, 28).accessibilityLabel("More"),
                       {MenuItem::section("", {MenuItem::button(
                                                   "Rename", [] {}, ButtonRole::none, "pencil"),
                                               MenuItem::button(
                                                   "Share", [] {}, ButtonRole::none, "person.badge.plus")}),
                        MenuItem::divider(),
                        MenuItem::button(
                            "Delete", [] {}, ButtonRole::destructive, "trash")})},
                 VAlign::center, 10),
             HStack({Picker("Region", region, {{"Europe (Frankfurt)", "eu"}, {"US East", "us"}})
                         .foregroundColor(content()),
                     Toggle("Share analytics", analytics).foregroundColor(content()), Spacer()},
                    VAlign::center, 24),
             segmented(seg)},
            HAlign::leading, 14));

        auto status = card(VStack(
            {sectionTitle("Status", "Pills, badges, progress and meters"),
             HStack({statusPill("play.fill", "Running · 2h", success(), Color::dynamic(0x0D2A1F, 0xD1FAE5)),
                     statusPill("pause.fill", "Paused", warning(), Color::dynamic(0x2E2305, 0xFEF3C7)),
                     statusPill("", "Starting", info(), Color::dynamic(0x06222C, 0xE0F2FE), true),
                     statusPill("xmark.icloud.fill", "No GPUs", Color::dynamic(0xFB923C, 0xC2410C),
                                Color::dynamic(0x2A1505, 0xFFEDD5))},
                    VAlign::center, 8),
             HStack({badge("OWNER", primary()), badge("SHARED", info()),
                     badge("BOOSTED", Color::dynamic(0xC084FC, 0x7E22CE))},
                    VAlign::center, 6),
             HStack({ProgressView().controlSize(ControlSize::small),
                     ProgressView(0.62).tint(primary()).frame(220, std::nullopt),
                     Text("62 %").font(Font::system(12).monospaced()).foregroundColor(muted())},
                    VAlign::center, 12),
             statBox()},
            HAlign::leading, 14));

        auto form = card(VStack(
            {sectionTitle("Fields", "Text, password and long text"),
             HStack({field("Name", "my-workspace", name, false), field("Password", "", password, true)},
                    VAlign::top, 14),
             Text({TextRun{"By continuing you accept the "},
                   TextRun{.text = "terms of service",
                           .color = primary(),
                           .link = "https://example.invalid/terms"},
                   TextRun{"."}})
                 .font(Font::system(12))
                 .foregroundColor(muted()),
             Button([confirm] { confirm.set(true); },
                    Text("Delete workspace…")
                        .font(Font::system(13, FontWeight::medium))
                        .foregroundColor(Color::dynamic(0xF87272, 0xDC2626)))
                 .alert("Delete studio-01?", confirm,
                        {AlertButton{"Delete", ButtonRole::destructive, [] {}},
                         AlertButton{"Cancel", ButtonRole::cancel, [] {}}},
                        "Its disk and snapshots are removed. This cannot be undone.")},
            HAlign::leading, 14));

        std::vector<View> tiles;
        for (auto [n, s] : std::vector<std::pair<std::string, std::string>>{{"Blender", "cpu"},
                                                                            {"Unreal", "gamecontroller"},
                                                                            {"Terminal", "terminal"},
                                                                            {"Files", "folder"},
                                                                            {"Browser", "globe"},
                                                                            {"Keys", "key"}}) {
          tiles.push_back(
              VStack({ZStack({RoundedRectangle(12).fill(Color::dynamic(0x1A1A1A, 0x1F1B16)),
                              Image(s).font(Font::system(22)).foregroundColor(Color::rgb(0xA3A3A3))})
                          .frame(56, 56),
                      Text(n).font(Font::system(12)).foregroundColor(content()).lineLimit(1)},
                     HAlign::center, 6));
        }
        auto grid = card(VStack(
            {sectionTitle("Grid", "Adaptive columns"), LazyVGrid(GridItem{84, infinity, 12}, tiles, 12)},
            HAlign::leading, 14));

        auto page = VStack({header, buttons, status, form, grid}, HAlign::leading, 18).padding(28);
        return HStack({sidebar(),
                       ScrollView(page).frame(FrameSpec{.maxWidth = infinity, .maxHeight = infinity})},
                      VAlign::top, 0)
            .background(base100());
      },
      "Gallery");
}

}  // namespace quarro::platform::ui::gallery
