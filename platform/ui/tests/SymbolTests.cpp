// The symbols the screens name each draw a glyph of the icon font, thicker at heavier weights; an unknown
// name draws nothing.
#include <gtest/gtest.h>

#include "PngPixels.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/testing/LogCapture.hpp"

namespace quarro::platform::ui {
namespace {

// Judges symbols by the pixels they leave. A symbol is rendered in a small headless window, and
// the pixels darker than middle grey are counted as ink. The tests compare those counts: known
// names must leave some, unknown names none, and heavier weights more. One test also captures the
// log to see how an unknown name is reported.
int inkOf(HeadlessHost& h) {
  PngPixels p(h);
  int ink = 0;
  for (int y = 0; y < p.height(); ++y)
    for (int x = 0; x < p.width(); ++x)
      if (p.grey(x, y) < 128) ++ink;
  return ink;
}

// Draws in black on a white 40 by 40 square that fills the window, so the background adds no ink
// and a missing symbol counts exactly 0.
int inkOfSymbol(const std::string& name, FontWeight weight = FontWeight::regular) {
  HeadlessHost h(
      [name, weight] {
        return Image(name)
            .font(Font::system(24, weight))
            .foregroundColor(Color::black())
            .frame(40, 40)
            .background(Color::white());
      },
      {40, 40});
  return inkOf(h);
}

TEST(Symbols, EveryNameTheScreensUseDrawsAGlyph) {
  for (auto name : {"arrow.down.to.line",
                    "arrow.triangle.2.circlepath",
                    "arrow.up.forward.square",
                    "arrow.up.right",
                    "checkmark",
                    "chevron.down",
                    "chevron.right",
                    "chevron.up.chevron.down",
                    "cpu",
                    "creditcard",
                    "creditcard.fill",
                    "display",
                    "doc.on.doc",
                    "ellipsis",
                    "exclamationmark.triangle",
                    "exclamationmark.triangle.fill",
                    "folder",
                    "gearshape",
                    "gift",
                    "iphone",
                    "key",
                    "macwindow",
                    "magnifyingglass",
                    "pause.fill",
                    "pencil",
                    "person.2",
                    "person.badge.plus",
                    "play.fill",
                    "plus",
                    "rectangle.portrait.and.arrow.right",
                    "sparkles",
                    "square.stack.3d.up",
                    "terminal",
                    "trash",
                    "xmark",
                    "xmark.icloud.fill"})
    EXPECT_GT(inkOfSymbol(name), 15) << name;
  EXPECT_EQ(inkOfSymbol("no.such.symbol"), 0);
}

// The view layer's lines go through the process's log channel, masked like every other line.
TEST(Symbols, AnUnknownNameIsLoggedOnceAndMasked) {
  // The capture must exist before the first drawing, because that is when the line is written.
  testing::LogCapture log;
  EXPECT_EQ(inkOfSymbol("no.such?token=s3cr3t-value"), 0);
  // Each call builds its own host, so logging once means the name is remembered beyond the life of
  // a single window.
  EXPECT_EQ(inkOfSymbol("no.such?token=s3cr3t-value"), 0);
  auto text = log.text();
  // The expected text stops right after "token=", so the test does not depend on what stands in
  // for the masked value.
  const std::string line = "[app.quarro:ui] no symbol named \"no.such?token=";
  auto first = text.find(line);
  ASSERT_NE(first, std::string::npos) << text;
  // Searching on from the end of the first match must find nothing, which proves that the line
  // appears only once.
  EXPECT_EQ(text.find(line, first + line.size()), std::string::npos) << text;
  EXPECT_EQ(text.find("s3cr3t-value"), std::string::npos) << text;
}

TEST(Symbols, HeavierWeightsDrawThickerSymbols) {
  // The icon font has a single weight: light draws as regular, and each step up adds ink.
  EXPECT_EQ(inkOfSymbol("checkmark", FontWeight::light), inkOfSymbol("checkmark"));
  int previous = inkOfSymbol("checkmark");
  for (auto weight : {FontWeight::medium, FontWeight::semibold, FontWeight::bold, FontWeight::heavy}) {
    int ink = inkOfSymbol("checkmark", weight);
    EXPECT_GT(ink, previous) << int(weight);
    // Each weight is compared with the one just before it, so two neighbouring steps with equal
    // ink would fail.
    previous = ink;
  }
}

}  // namespace
}  // namespace quarro::platform::ui
