// The catalogue view on the headless host: live search and chips choosing the cards, the empty text, the
// busy card, actions handed back with their application, and the picture in light and dark.
#include "apps/AppsCatalogView.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"

#include "design/Palette.hpp"

namespace quarro::app {
namespace {

using namespace platform::ui;

// The data is shaped for the tests below. The category with id "empty" has no application, so its
// chip can be checked as left out. "Sculpting" occurs in a description alone and "GPU" in a
// summary alone, which lets a search tell the two fields apart.
AppCatalog demoCatalog() {
  AppCatalog c;
  c.categories = {{"3d", "3D"}, {"empty", "Audio"}, {"ml", "Machine learning"}};
  c.apps = {
      CatalogApp{.id = "blender",
                 .name = "Blender",
                 .category = "3d",
                 .summary = "3D creation suite",
                 .description = "Sculpting and rendering"},
      CatalogApp{.id = "cuda", .name = "CUDA toolkit", .category = "ml", .summary = "GPU compilers"},
      CatalogApp{.id = "comfy", .name = "ComfyUI", .category = "ml", .summary = "Node graph for diffusion"}};
  return c;
}

// Gives every id an "installed" row and also lists it in installed. The id doubles as the row's
// name, so a row reads "blender" where the catalogue says "Blender".
WorkspaceApplications demoView(std::vector<std::string> installed) {
  WorkspaceApplications w;
  for (auto& id : installed) w.rows.push_back(AppRow{.id = id, .name = id, .state = "installed"});
  // The move comes after the loop because the rows are built from the same vector.
  w.installed = std::move(installed);
  w.capable = true;
  return w;
}

// Holds the state a test can set before the host builds the view. The action callback captures
// this, so a Page must stay at one address and outlive the host that calls it.
struct Page {
  AppCatalog catalog = demoCatalog();
  WorkspaceApplications view = demoView({});
  std::optional<std::string> pending;
  // Presses in the order they came, each with the id of the card's application.
  std::vector<std::pair<AppCardAction, std::string>> actions;

  View operator()() {
    return View(AppsCatalogView{
                    catalog, view, "Resume the workspace to install apps.", pending,
                    [](const CatalogApp&) { return std::optional<std::string>(); },
                    [this](AppCardAction a, const CatalogApp& app) { actions.emplace_back(a, app.id); }})
        .padding(24)
        .modifier(paletteTheme());
  }
};

// Walks the catalogue rather than the screen, so names come out in catalogue order whatever the
// layout. A name that matched two low text nodes would be listed twice, which lets the equality
// checks catch a card drawn double.
std::vector<std::string> cardNames(HeadlessHost& h, const AppCatalog& c) {
  std::vector<std::string> out;
  for (auto& app : c.apps)
    for (auto& n : h->findAll(Query::text(app.name)))
      if (n.frame.height < 30) out.push_back(app.name);  // the title, not the logo letter
  return out;
}

TEST(AppsCatalogView, SearchAndChipsChooseTheCards) {
  struct Case {
    // Null leaves the view on its starting filter, which the first rows expect to show the whole
    // catalogue.
    const char* chip;  // pressed first, or none
    std::string typed;
    std::vector<std::string> shown;
    std::string empty;  // the empty text when nothing is shown
  };
  const std::string nothing = "Nothing is installed on this workspace yet.";
  // The rows pin that typed text is trimmed and matched in any case: "  GPU " finds the summary
  // "GPU compilers". "sculpting" finds nothing because descriptions are not searched, and the
  // empty text quotes the trimmed words. Blank text under Installed counts as no search, so the
  // text about nothing being installed appears instead. With a chip and text together a card must
  // pass both.
  const Case cases[] = {
      {nullptr, "", {"Blender", "CUDA toolkit", "ComfyUI"}, ""},
      {nullptr, "  \n ", {"Blender", "CUDA toolkit", "ComfyUI"}, ""},
      {nullptr, "  GPU ", {"CUDA toolkit"}, ""},
      {nullptr, "BLEND", {"Blender"}, ""},
      {nullptr, "sculpting", {}, "No apps match \u201Csculpting\u201D."},
      {nullptr, " Houdini  ", {}, "No apps match \u201CHoudini\u201D."},
      {"Machine learning", "", {"CUDA toolkit", "ComfyUI"}, ""},
      {"Machine learning", "comfy", {"ComfyUI"}, ""},
      {"Installed", "", {}, nothing},
      {"Installed", "   ", {}, nothing},
  };
  for (const auto& c : cases) {
    const std::string name = std::string(c.chip ? c.chip : "All") + " / '" + c.typed + "'";
    // A new page and host for each case keep the chip and typed text of one row from reaching the
    // next. The page is declared first so that it is destroyed after the host whose lambda refers
    // to it.
    Page page;
    HeadlessHost h([&] { return page(); }, {1280, 800});
    h.settle();
    if (c.chip) {
      ASSERT_TRUE(h->click(Query::text(c.chip))) << name;
    }
    h.settle();
    if (!c.typed.empty()) {
      // typeText names no target, so the field is clicked first to receive the keys.
      ASSERT_TRUE(h->click(Query::label("Search apps"))) << name;
      h->typeText(c.typed);
    }
    h.settle();
    EXPECT_EQ(cardNames(h, page.catalog), c.shown) << name;
    if (!c.empty.empty()) {
      EXPECT_TRUE(h->find(Query::text(c.empty))) << name;
    }
  }
}

TEST(AppsCatalogView, ChipsFollowTheCatalogueAndTheInstalledCount) {
  // With no installed application the chip carries no number, and with three it reads "Installed ·
  // 3". The row is otherwise the same, so both runs share the checks.
  for (auto [installed, label] :
       {std::pair{std::vector<std::string>{}, std::string("Installed")},
        std::pair{std::vector<std::string>{"blender", "cuda", "comfy"}, std::string("Installed \u00B7 3")}}) {
    Page page;
    page.view = demoView(installed);
    HeadlessHost h([&] { return page(); }, {1280, 800});
    h.settle();
    std::vector<double> xs;
    // The x positions are collected in the expected reading order, so a sorted list means the
    // chips stand in that order from left to right.
    for (auto chip : {std::string("All"), label, std::string("3D"), std::string("Machine learning")}) {
      auto n = h->find(Query::text(chip));
      ASSERT_TRUE(n) << chip;
      xs.push_back(n->frame.x);
    }
    EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end()));
    EXPECT_FALSE(h->find(Query::text("Audio")));  // no application in it
    // the selected chip stays selected when pressed again
    h->click(Query::text("3D"));
    // If a second press toggled the chip off, all three cards would come back and the check below
    // would fail.
    h->click(Query::text("3D"));
    h.settle();
    EXPECT_EQ(cardNames(h, page.catalog), std::vector<std::string>{"Blender"});
  }
}

TEST(AppsCatalogView, OnlyThePendingCardIsBusyAndActionsNameTheirApplication) {
  // "houdini" is not in the catalogue, so in the second run no card is busy and all three show
  // Install. With "cuda" pending, two remain.
  for (auto [pending, busyApp] : {std::pair{std::string("cuda"), std::string("CUDA toolkit")},
                                  std::pair{std::string("houdini"), std::string()}}) {
    Page page;
    page.pending = pending;
    HeadlessHost h([&] { return page(); }, {1280, 800});
    h.settle();
    std::size_t labels = 0;
    // The same words can match a node of another role, so text nodes alone are counted to get one
    // per card.
    for (auto& n : h->findAll(Query::text("Install"))) labels += n.role == "text" ? 1 : 0;
    EXPECT_EQ(labels, busyApp.empty() ? 3u : 2u) << pending;
    // The 3D filter leaves Blender as the one card, so the press on Install can't land on another
    // application. In the first run it also shows that a pending CUDA does not block Blender.
    h->click(Query::text("3D"));
    h.settle();
    h->click(Query::text("Install"));
    // An assertion, not an expectation, because the next line reads the first element.
    ASSERT_EQ(page.actions.size(), 1u) << pending;
    EXPECT_EQ(page.actions[0], std::pair(AppCardAction::install, std::string("blender")));
  }
}

// Writes four pictures: the catalogue and the empty search result, in light and in dark. Blender
// is installed and CUDA pending, so the different card looks appear side by side. The checks cover
// the writing of the files, not their content.
TEST(AppsCatalogView, Showcase) {
  auto folder = std::filesystem::path(QUARRO_BINARY_DIR) / "showcase";
  std::filesystem::create_directories(folder);
  Page page;
  page.view = demoView({"blender"});
  page.pending = "cuda";
  for (auto [appearance, name] :
       {std::pair{Appearance::light, "light"}, std::pair{Appearance::dark, "dark"}}) {
    // The search text is not part of Page, so a new host starts with an empty field and the second
    // catalogue picture is unfiltered again.
    HeadlessHost h([&] { return page(); }, {1280, 800}, appearance);
    h.settle();
    EXPECT_TRUE(h->writePng((folder / (std::string("apps-catalogue-") + name + ".png")).string()));
    h->click(Query::label("Search apps"));
    h->typeText("Houdini");
    h.settle();
    EXPECT_TRUE(h->writePng((folder / (std::string("apps-catalogue-empty-") + name + ".png")).string()));
  }
}

}  // namespace
}  // namespace quarro::app
