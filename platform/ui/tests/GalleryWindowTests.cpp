// The gallery's window section: its text selects and copies, its country list opens scrolled to the choice,
// and its overlay dims the preview only, in both appearances.
#include <gtest/gtest.h>

#include "PngPixels.hpp"
#include "WindowSection.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::platform::ui {
namespace {

TEST(GalleryWindow, SelectionMenuAndOverlay) {
  for (auto appearance : {Appearance::light, Appearance::dark}) {
    HeadlessHost h([] { return gallery::windowSection().padding(20); }, {800, 400}, appearance);
    auto command = h->find(Query::text("ssh quarro@studio-01.quarro.dev -p 2222"));
    ASSERT_TRUE(command);
    h->handle(MouseDown{{command->frame.x + 1, command->frame.midY()}, MouseButton::left, 3});
    KeyDown copy;
    copy.key = Key::character;
    copy.character = U'c';
    copy.modifiers = Modifiers::control;
    h->handle(copy);
    EXPECT_EQ(h.clipboard().text(), "ssh quarro@studio-01.quarro.dev -p 2222");

    // The preview is dimmed, the page beside it is not.
    auto preview = h->find(Query::text("Preview"));
    ASSERT_TRUE(preview);
    PngPixels dimmed(h);
    auto inside = dimmed.at(int(preview->frame.x) - 4, int(preview->frame.maxY()) + 40);
    auto beside = dimmed.at(4, 390);
    EXPECT_NE(inside, beside);
    ASSERT_TRUE(h->click(Query::text("Close")));
    h.settle();
    EXPECT_FALSE(h->find(Query::text("Rename workspace")));
    EXPECT_TRUE(h->click(Query::text("Show dialog")));
    h.settle();
    EXPECT_TRUE(h->find(Query::text("Rename workspace")));

    // The country list is longer than the window: it opens scrolled to Sweden.
    EXPECT_GT(gallery::galleryCountries().size(), 200u);
    ASSERT_TRUE(h->click(Query::role("picker")));
    auto menu = h->find(Query::role("scroll"));
    auto sweden = h->find(Query::text("Sweden"));
    ASSERT_TRUE(menu && sweden);
    EXPECT_LE(menu->frame.maxY(), 400);
    EXPECT_GE(sweden->frame.y, menu->frame.y);
    EXPECT_LE(sweden->frame.maxY(), menu->frame.maxY());
  }
}

}  // namespace
}  // namespace quarro::platform::ui
