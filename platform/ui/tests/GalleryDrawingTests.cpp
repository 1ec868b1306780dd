// The gallery's drawing and text section lays out with every look on it, the JPEG picture decoded.
#include <gtest/gtest.h>

#include "DrawingSection.hpp"
#include "PngPixels.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::platform::ui {
namespace {

TEST(GalleryDrawing, ShowsEveryLook) {
  for (auto appearance : {Appearance::light, Appearance::dark}) {
    HeadlessHost h([] { return gallery::drawingSection().padding(20); }, {1100, 300}, appearance);
    for (auto text : {"radial gradients", "dashed inside border", "sharp", "smooth", "JPEG",
                      "indeterminate bar", "Light", "Heavy", "ada@example.com"})
      EXPECT_TRUE(h->find(Query::text(text))) << text;
    EXPECT_TRUE(h->find(Query::text("Run quarro run on a machine, read the terms, bold and italic.")));
    EXPECT_EQ(h->findAll(Query::role("progress")).size(), 1u);
    // The JPEG's colour ramp is drawn: its left edge is bluer than its right.
    auto jpeg = h->find(Query::text("JPEG"));
    ASSERT_TRUE(jpeg);
    PngPixels p(h);
    auto left = p.at(int(jpeg->frame.x) + 4, int(jpeg->frame.y) - 30);
    auto right = p.at(int(jpeg->frame.x) + 76, int(jpeg->frame.y) - 30);
    EXPECT_GT(left & 0xFF, right & 0xFF);
    EXPECT_LT(left >> 16, right >> 16);
  }
}

}  // namespace
}  // namespace quarro::platform::ui
