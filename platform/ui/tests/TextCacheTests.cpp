// The shaped-text cache keeps what the window shows: resizing shapes every text at every width, and the
// layouts of widths gone by are dropped while the current ones stay usable.
#include <gtest/gtest.h>

#include "TextEngine.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"

namespace quarro::platform::ui {
namespace {

TEST(TextCache, ResizingKeepsOnlyTheLayoutsInUse) {
  HeadlessHost h(
      [] {
        std::vector<View> lines;
        for (int i = 0; i < 30; ++i)
          lines.push_back(
              Text("Line " + std::to_string(i) + " wraps when the window gets narrow enough to need it"));
        return VStack(2, HAlign::leading, lines).fillWidth(Alignment::leading());
      },
      {900, 800});
  for (int width = 900; width > 250; width -= 2) {
    h->setSize({double(width), 800});
    h->update();
  }
  // Thirty texts at over three hundred widths would be ten thousand layouts.
  EXPECT_LT(TextEngine::shared().cachedCount(), 800u);
  auto line = h->find(Query::text("Line 29 wraps when the window gets narrow enough to need it"));
  ASSERT_TRUE(line);
  EXPECT_LE(line->frame.width, 252);
  EXPECT_GT(line->frame.height, 20);  // wrapped onto two lines at this width
}

}  // namespace
}  // namespace quarro::platform::ui
