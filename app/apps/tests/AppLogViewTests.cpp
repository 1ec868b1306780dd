// The operation log dialog: its title, caption and log text for each kind of record, Close, a long log kept
// inside its box, and its picture in light and dark.
#include "apps/AppLogView.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "quarro/platform/ui/HeadlessHost.hpp"

#include "design/Palette.hpp"
#include "models/JsonCodec.hpp"

namespace quarro::app {
namespace {

using namespace platform::ui;

// Only these two ids have names, so any other id in a plan is one the catalogue does not know.
AppCatalog catalog() {
  return *json::decode<AppCatalog>(R"({"apps": [{"id": "cuda", "name": "CUDA toolkit"}, {"id": "blender",
                                                 "name": "Blender"}]})");
}

TEST(AppLogView, ShowsTheRecordAsGiven) {
  struct Case {
    AppOperation op;
    std::optional<AppCatalog> catalog;
    std::string title, caption, log;
  };
  // Titles join the plan in its order, and an id without a name, or with no catalogue at all, is
  // shown as it is. An empty log gets a sentence in its place, while one of blanks and line breaks
  // is kept unchanged. The truncated flag alone picks the caption.
  const Case cases[] = {
      {{.id = "o", .plan = {"cuda", "blender"}, .logTail = "E: disk full\n", .logTruncated = true},
       catalog(),
       "What CUDA toolkit, then Blender printed",
       "The last 64 KB of the install's output.",
       "E: disk full\n"},
      {{.id = "o", .plan = {"cuda", "gone"}},
       catalog(),
       "What CUDA toolkit, then gone printed",
       "The install's output.",
       "Nothing was printed."},
      {{.id = "o", .plan = {"cuda"}, .logTail = " \n\n"},
       std::nullopt,
       "What cuda printed",
       "The install's output.",
       " \n\n"},
  };
  for (const auto& c : cases) {
    int closed = 0;
    HeadlessHost h(
        [&] {
          return View(AppLogView{c.op, c.catalog, [&closed] { ++closed; }}).modifier(paletteTheme());
        },
        {900, 700});
    h.settle();
    EXPECT_TRUE(h->find(Query::text(c.title))) << c.title;
    EXPECT_TRUE(h->find(Query::text(c.caption))) << c.title;
    auto log = h->find(Query::text(c.log));
    ASSERT_TRUE(log) << c.title;
    EXPECT_TRUE(log->textSelectable);
    // Shows that the dialog does not close by itself; the single click then has to call the
    // callback exactly once.
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(h->click(Query::text("Close")));
    EXPECT_EQ(closed, 1);
  }
}

TEST(AppLogView, ALongLogScrollsInsideItsBox) {
  std::string tail;
  // 400 lines in a window 800 high would leave 2 units for each, so the log cannot fit without
  // scrolling.
  for (int i = 0; i < 400; ++i) tail += "line " + std::to_string(i) + " of the installer's output\n";
  auto page = [&] {
    return View(AppLogView{{.id = "o", .plan = {"blender"}, .logTail = tail, .logTruncated = true},
                           catalog(),
                           [] {}})
        .modifier(paletteTheme());
  };
  auto folder = std::filesystem::path(QUARRO_BINARY_DIR) / "showcase";
  std::filesystem::create_directories(folder);
  // Each appearance gets its own host, so the layout is checked in both before its picture is
  // written.
  for (auto [appearance, name] :
       {std::pair{Appearance::light, "light"}, std::pair{Appearance::dark, "dark"}}) {
    HeadlessHost h(page, {1280, 800}, appearance);
    h.settle();
    auto close = h->find(Query::text("Close"));
    ASSERT_TRUE(close);
    // A Close button still inside the window shows that the log scrolls in its box and does not
    // push the button out.
    EXPECT_LT(close->frame.maxY(), 800);  // the dialog does not grow with the log
    EXPECT_TRUE(h->writePng((folder / (std::string("apps-log-") + name + ".png")).string()));
  }
}

}  // namespace
}  // namespace quarro::app
