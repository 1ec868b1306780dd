// Shows an account sheet as the settings page does (a sheet over the page, hidden by its close action)
// against the fake user pool over real sockets, on the account harness's main executor.
#pragma once

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "quarro/platform/dispatch/VirtualClock.hpp"

#include "account/tests/AccountTestSupport.hpp"
#include "design/Palette.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"

namespace quarro::app::sheet_testing {

using namespace platform::ui;

// The page's flag that presents the sheet.
struct Presenter : ObservableObject {
  Published<bool> showing{*this, true};
  int closes = 0;
};

class SheetHarness {
 public:
  account_testing::AccountHarness h;
  platform::dispatch::VirtualClock clock{[this] { h.main.poll(); }};
  Presenter page;
  std::unique_ptr<HeadlessHost> host;

  // `sheet` gets the close action the page hands over: it hides the sheet, then runs `afterClose`.
  void show(std::function<View(std::function<void()> onClose)> sheet, std::function<void()> afterClose = {},
            Appearance appearance = Appearance::light) {
    auto onClose = [this, afterClose] {
      ++page.closes;
      page.showing = false;
      if (afterClose) afterClose();
    };
    host = std::make_unique<HeadlessHost>(
        h.main, clock,
        [this, sheet, onClose] {
          return Text("Settings")
              .fill()
              .sheet(page.showing.binding(), [sheet, onClose] { return sheet(onClose); })
              .modifier(paletteTheme());
        },
        Size{1280, 800}, appearance);
    host->settle();
  }
  WindowHost& window() { return host->window(); }
  // Settles the window until `done` holds; replies come over sockets, so this waits in real time (bounded).
  bool waitFor(const std::function<bool()>& done) {
    return h.drive([&] {
      host->settle();
      return done();
    });
  }
  bool shows(const std::string& text) { return window().find(Query::text(text)).has_value(); }
  // The button whose label holds this text.
  std::optional<NodeInfo> button(const std::string& title) {
    for (auto& n : window().findAll(Query::role("button")))
      if (n.text == title || n.accessibilityLabel == title) return n;
    return std::nullopt;
  }
  // Clicks into the n-th text field (top to bottom) and types there.
  void typeInto(std::size_t n, const std::string& text) {
    auto fields = window().findAll(Query::role("textField"));
    ASSERT_LT(n, fields.size());
    Point at{fields[n].frame.midX(), fields[n].frame.midY()};
    window().handle(MouseMove{at, {}, {}});
    window().handle(MouseDown{at});
    window().handle(MouseUp{at});
    window().typeText(text);
    host->settle();
  }
  void clearField(std::size_t n) {
    typeInto(n, "");
    window().pressKey(Key::end);
    for (auto length = fieldTexts()[n].size(); length > 0; --length) window().pressKey(Key::backspace);
    host->settle();
  }
  // The window's pixels inside `area`, painted at one pixel per point, row by row.
  std::vector<std::uint32_t> pixels(Rect area) {
    auto path = h.dir.path() / "window.png";
    EXPECT_TRUE(window().writePng(path.string()));
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    auto bitmap = Bitmap::fromPng(bytes);
    std::vector<std::uint32_t> out;
    if (!bitmap) return out;
    for (int y = int(area.y); y < int(area.y + area.height); ++y)
      for (int x = int(area.x); x < int(area.x + area.width); ++x)
        out.push_back((*bitmap)->pixels[std::size_t(y) * std::size_t((*bitmap)->width) + std::size_t(x)]);
    return out;
  }
  std::vector<std::string> fieldTexts() {
    std::vector<std::string> out;
    for (auto& f : window().findAll(Query::role("textField"))) out.push_back(f.text);
    return out;
  }
};

}  // namespace quarro::app::sheet_testing
