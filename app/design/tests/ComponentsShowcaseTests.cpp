// The components page lays out in both appearances with every component on it; it is written to
// build/.../showcase/components-{light,dark}.png for looking at.
#include <filesystem>

#include "DesignTestSupport.hpp"
#include "design/showcase/ComponentsShowcase.hpp"

namespace quarro::app {
namespace {

using namespace testing;

TEST(ComponentsShowcase, RendersInLightAndDark) {
  auto folder = std::filesystem::path(QUARRO_BINARY_DIR) / "showcase";
  std::filesystem::create_directories(folder);
  for (auto [appearance, name] :
       {std::pair{Appearance::light, "light"}, std::pair{Appearance::dark, "dark"}}) {
    HeadlessHost h([] { return componentsShowcase().modifier(paletteTheme()); }, {1180, 4000}, appearance);
    // As tall as the page's content at this width, with the page's margin below it.
    double height = 0;
    for (auto& n : h->allNodes())
      if (n.frame.height < 4000) height = std::max(height, n.frame.maxY());
    height = std::ceil(height + 28);
    h->setSize({1180, height});
    h.settle();
    for (auto text : {"Palette", "Running", "No GPUs", "Running \u00B7 2h", "Boosting \u00B7 48x64",
                      "Starting", "Cancel", "Add a card", "Pausing", "Rename workspace", "VZ", "FL", "?",
                      "so far \u00B7 $0.84/h", "Shown on cards", "Monthly"})
      EXPECT_TRUE(h->find(Query::text(text))) << text;
    // Nothing spills past the page.
    for (auto& n : h->allNodes()) EXPECT_LE(n.frame.maxY(), height) << n.role << " " << n.text;
    auto file = folder / (std::string("components-") + name + ".png");
    EXPECT_TRUE(h->writePng(file.string()));
    EXPECT_GT(std::filesystem::file_size(file), 10'000u);
  }
}

}  // namespace
}  // namespace quarro::app
