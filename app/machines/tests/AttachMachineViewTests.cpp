// The attach dialog: the name rule, the default size, the environment choices and the footers, as the
// user meets them on a headless window; and its picture in light and dark.
#include <filesystem>

#include <gtest/gtest.h>

#include "design/Palette.hpp"
#include "machines/AttachMachineView.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"
#include "quarro/platform/ui/ObservableObject.hpp"
#include "quarro/platform/ui/Published.hpp"

namespace quarro::app {
namespace {

using namespace platform::ui;

// Makes a catalogue size whose labels follow from its numbers: 49152 MB divided by 1024 gives "48
// GB". The division is whole-number, so the tiny sizes of 1 to 8 MB used below all read "0 GB",
// which does no harm because those tests compare levels and ids, not labels.
CatalogSize size(std::string id, std::int64_t vramMb, std::string ram, std::int64_t cents,
                 std::optional<double> usd = std::nullopt) {
  CatalogSize s;
  s.id = id;
  s.vramMb = vramMb;
  s.vramLabel = std::to_string(vramMb / 1024) + " GB";
  s.ramLabel = ram;
  s.gpu = "GPU " + id;
  s.hourlyCents = cents;
  s.hourlyUsd = usd;
  return s;
}

Catalog catalogOf(std::vector<CatalogSize> sizes) {
  Catalog c;
  c.sizes = std::move(sizes);
  return c;
}

// Four sizes on three memory levels: 24, 48 and 80 GB. The middle level holds m48 at $1.50 and
// m48-big at $1.90, so the dialog opens on m48, and picking 128 GB of memory moves the rate to
// $1.90. Many expected button texts below rest on these two prices.
Catalog demoCatalog() {
  return catalogOf({size("s24", 24576, "32 GB", 80), size("m48", 49152, "64 GB", 150, 1.5),
                    size("m48-big", 49152, "128 GB", 190), size("l80", 81920, "128 GB", 320)});
}

// Lists the completed versions first and the unfinished ones after them, in the order given.
// Nothing is sorted here, so the ordering tests see the work of the view alone.
std::vector<EnvVersion> versions(std::vector<std::int64_t> completed,
                                 std::vector<std::int64_t> unfinished = {}) {
  std::vector<EnvVersion> out;
  for (auto v : completed) out.push_back({.version = v, .completed = true});
  for (auto v : unfinished) out.push_back({.version = v, .completed = false});
  return out;
}

// Normalising trims spaces and tabs at the ends, lowers the case and cuts to 30 characters, so 31
// letters become 30. It does not repair anything else: an underscore, an inner space or a hyphen
// at either end survives and is refused by the rule that runs next.
TEST(AttachMachineView, NamesAreNormalisedThenHeldToTheAddressRule) {
  struct Case {
    std::string typed;
    std::string normal;
    bool refused;
  };
  const Case cases[] = {
      {"  My-GPU  ", "my-gpu", false},
      {"\tGPU-Box\t", "gpu-box", false},
      {"a", "a", false},
      {std::string(31, 'x'), std::string(30, 'x'), false},
      {"-gpu", "-gpu", true},
      {"gpu-", "gpu-", true},
      {"gpu_1", "gpu_1", true},
      {"gpu 1", "gpu 1", true},
      {"gpu\n", "gpu\n", true},  // line breaks are not trimmed
      {"", "", false},           // empty: not ready, but no refusal
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const auto normal = AttachMachineView::normalizedName(c.typed);
    EXPECT_EQ(normal, c.normal);
    EXPECT_EQ(AttachMachineView::nameRefusal(normal).has_value(), c.refused);
    // A name is ready when it is neither refused nor empty. For "gpu-" the refusal makes this
    // false; for an empty field there is no refusal, and the second half makes it false, so the
    // user sees no complaint before typing.
    EXPECT_EQ(AttachMachineView::nameOK(normal), !c.refused && !normal.empty());
  }
  EXPECT_EQ(AttachMachineView::nameRefusal("a_b"),
            "A machine's name is its address: lowercase letters, digits and hyphens.");
}

// Levels are the distinct memory sizes in the order the catalogue first lists them, not sorted.
// The cases agree with taking the level at index count / 2: three levels give index 1, four give
// index 2, one gives index 0. Within that level the lowest price wins, and the earlier size wins a
// tie.
TEST(AttachMachineView, DefaultSizeIsTheMiddleLevelInCatalogueOrderAndItsCheapest) {
  struct Case {
    const char* name;
    std::optional<Catalog> catalog;
    AttachMachineView::Size expected;
  };
  // In the second case the catalogue lists 81920, 24576, 49152, so index 1 is 24576 and the answer
  // is "a", although 49152 is the middle by amount. An empty or absent catalogue gives level 0 and
  // an empty id.
  const Case cases[] = {
      {"three levels",
       catalogOf({size("a", 24576, "", 1), size("b", 49152, "", 2), size("c", 81920, "", 3)}),
       {49152, "b"}},
      {"listed out of order",
       catalogOf({size("c", 81920, "", 3), size("a", 24576, "", 1), size("b", 49152, "", 2)}),
       {24576, "a"}},
      {"four levels",
       catalogOf({size("a", 1, "", 1), size("b", 2, "", 1), size("c", 3, "", 1), size("d", 4, "", 1)}),
       {3, "c"}},
      {"one level", catalogOf({size("a", 8, "", 1)}), {8, "a"}},
      {"cheapest of the level",
       catalogOf({size("x", 1, "", 1), size("dear", 2, "", 9), size("cheap", 2, "", 4), size("y", 3, "", 1)}),
       {2, "cheap"}},
      {"equal prices: the first",
       catalogOf({size("first", 2, "", 4), size("second", 2, "", 4)}),
       {2, "first"}},
      {"no sizes", catalogOf({}), {0, ""}},
      {"no catalogue", std::nullopt, {0, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AttachMachineView::defaultSize(c.catalog), c.expected);
  }
}

// The dollar price wins when it is present: 999 cents beside 0.125 dollars gives $0.125. At least
// two decimals are shown, so 0.5 becomes $0.50, and a third is kept when needed. Without a size
// the suffix is empty and the button reads just "Attach".
TEST(AttachMachineView, RateSuffixPrefersDollarsAndKeepsFractionsOfACent) {
  EXPECT_EQ(AttachMachineView::rateSuffix(size("a", 1, "", 0, 0.5)), " · $0.50/hr");
  EXPECT_EQ(AttachMachineView::rateSuffix(size("a", 1, "", 123)), " · $1.23/hr");
  EXPECT_EQ(AttachMachineView::rateSuffix(size("a", 1, "", 999, 0.125)), " · $0.125/hr");
  EXPECT_EQ(AttachMachineView::rateSuffix(std::nullopt), "");
}

// The current version leads and the other completed ones follow from the highest, so with 3
// current out of 1 to 4 the order is 3, 4, 2, 1. A current version of 0 adds no entry of its own.
TEST(AttachMachineView, EnvironmentChoicesPutTheCurrentFirstThenTheRestFromTheHighest) {
  struct Case {
    std::int64_t current;
    std::vector<EnvVersion> versions;
    std::optional<std::int64_t> chosen;
    std::vector<std::int64_t> expected;
  };
  // An unfinished version is listed only when it is the chosen one: 7 appears when pinned, while 5
  // is left out when nothing is pinned. A chosen version that is already in the list, such as 4,
  // is not repeated.
  const Case cases[] = {
      {3, versions({1, 2, 3, 4}), std::nullopt, {3, 4, 2, 1}},
      {0, versions({1, 2, 3, 4}), std::nullopt, {4, 3, 2, 1}},
      {3, versions({3}, {7}), 7, {3, 7}},  // a pinned version not completed comes last
      {3, versions({3, 4}), 4, {3, 4}},
      {0, {}, std::nullopt, {}},
      {2, versions({2}, {5}), std::nullopt, {2}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AttachMachineView::envChoices(c.current, c.versions, c.chosen), c.expected);
}

// What the owner changes: the root reads it, so a bump redraws the dialog with the new inputs.
struct Owner : ObservableObject {
  // The number itself means nothing. What matters is that it is published, so that writing it
  // marks the page as out of date.
  Published<int> changes{*this, 0};
};

// What the dialog's callbacks received. Sizes are kept by id, and an attach without a version
// means the current environment.
struct Recorded {
  int cancels = 0;
  std::vector<std::tuple<std::string, std::string, std::optional<std::int64_t>>> attaches;
  std::vector<std::pair<std::string, std::string>> saves;
};

class AttachDialog : public ::testing::Test {
 protected:
  // The inputs a test sets before opening, or changes later with a call to changed(). The
  // callbacks that record are not in it; open() adds them to a copy.
  AttachMachineView dialog{.catalog = demoCatalog(), .currentEnv = 3, .versions = versions({1, 2, 3, 4})};
  Recorded recorded;
  Owner owner;
  // Reached through the fixture at the time of each query, so a test can replace it while a window
  // is open.
  std::function<bool(const std::string&)> available = [](const std::string&) { return true; };

  std::unique_ptr<HeadlessHost> open(Appearance look = Appearance::light) {
    auto page = [this] {
      (void)*owner.changes;
      // A fresh copy on every redraw picks up whatever the test has since changed, and keeps the
      // recording callbacks out of the fixture's own inputs.
      auto d = dialog;
      d.isSizeAvailable = [this](const std::string& id) { return available(id); };
      d.onCancel = [this] { ++recorded.cancels; };
      d.onAttach = [this](const std::string& name, const CatalogSize& s, std::optional<std::int64_t> v) {
        recorded.attaches.emplace_back(name, s.id, v);
      };
      // Whether this callback is set is itself an input: without it the dialog shows the plain
      // footer even when there is a warning. The recorder therefore replaces one that a test has
      // set, but does not add one.
      if (dialog.onSaveAndAttach)
        d.onSaveAndAttach = [this](const std::string& name, const CatalogSize& s) {
          recorded.saves.emplace_back(name, s.id);
        };
      return View(d).modifier(paletteTheme());
    };
    auto host = std::make_unique<HeadlessHost>(page, Size{1280, 800}, look);
    host->settle();
    return host;
  }
  // The inputs and the availability function are plain members that nothing observes, so a test
  // has to call this after changing them, or the open window keeps showing the old values.
  void changed(HeadlessHost& host) {
    owner.changes = *owner.changes + 1;
    host.settle();
  }
  static void name(HeadlessHost& host, const std::string& text) {
    host->click(Query::label("Name"));
    host->typeText(text);
    host.settle();
  }
  // Returns the node rather than a yes or no, so that a test can also ask whether a button is
  // enabled.
  static std::optional<NodeInfo> find(HeadlessHost& host, const std::string& text) {
    return host->find(Query::text(text));
  }
};

// Typing "  Train-1 " sends "train-1", so the normalised name goes out and not the typed one. The
// version is empty because the current environment was left chosen.
TEST_F(AttachDialog, OpensOnTheMiddleSizeAndAttachesOnceNamed) {
  auto host = open();
  EXPECT_TRUE(find(*host, "Attach a machine"));
  auto attach = find(*host, "Attach · $1.50/hr");
  ASSERT_TRUE(attach);
  EXPECT_FALSE(attach->enabled);  // no name yet
  EXPECT_TRUE(find(*host,
                   "This becomes the machine's address and cannot be changed later. Lowercase "
                   "letters, digits and hyphens."));
  EXPECT_TRUE(find(*host, "v3 · current"));
  EXPECT_TRUE(find(*host, "Saved from your workspace"));

  name(*host, "  Train-1 ");
  EXPECT_TRUE((*host)->click(Query::text("Attach · $1.50/hr")));
  host->settle();
  ASSERT_EQ(recorded.attaches.size(), 1u);
  EXPECT_EQ(recorded.attaches[0],
            std::make_tuple(std::string("train-1"), std::string("m48"), std::optional<std::int64_t>()));

  (*host)->click(Query::text("128 GB"));
  host->settle();
  EXPECT_TRUE(find(*host, "Attach · $1.90/hr"));
  (*host)->click(Query::text("Cancel"));
  EXPECT_EQ(recorded.cancels, 1);
}

// The button is clicked although it is disabled, to prove that a click on it reaches no callback.
TEST_F(AttachDialog, ABrokenNameIsRefusedAndKeepsAttachDisabled) {
  auto host = open();
  name(*host, "gpu_1");
  EXPECT_TRUE(find(*host, "A machine's name is its address: lowercase letters, digits and hyphens."));
  EXPECT_FALSE(find(*host, "Attach · $1.50/hr")->enabled);
  (*host)->click(Query::text("Attach · $1.50/hr"));
  host->settle();
  EXPECT_TRUE(recorded.attaches.empty());
}

TEST_F(AttachDialog, AnEarlierVersionChangesTheTextsAndIsSent) {
  auto host = open();
  name(*host, "train");
  (*host)->click(Query::text("Change"));
  host->settle();
  std::vector<std::string> rows;
  // Gathers the version labels in drawing order. The length limit keeps out sentences that happen
  // to begin with a v. The first entry is the title of the card, which is why "v3 · current" is
  // expected twice before v4, v2 and v1.
  for (auto& n : (*host)->findAll(Query::role("text")))
    if (n.text.starts_with("v") && n.text.size() < 20) rows.push_back(n.text);
  EXPECT_EQ(rows, (std::vector<std::string>{"v3 · current", "v3 · current", "v4", "v2", "v1"}));
  (*host)->click(Query::text("v2"));
  host->settle();
  EXPECT_TRUE(find(*host, "An earlier version"));
  EXPECT_TRUE(find(*host, "Pick the size the job needs. It starts from v2 of your environment."));
  EXPECT_TRUE(find(*host,
                   "Your current environment stays v3. Nothing else moves, and this machine keeps v2 "
                   "for as long as it exists."));
  (*host)->click(Query::text("Attach on v2 · $1.50/hr"));
  host->settle();
  ASSERT_EQ(recorded.attaches.size(), 1u);
  // An earlier version is sent by its number, and going back to the current one sends no version
  // again, not the number 3.
  EXPECT_EQ(std::get<2>(recorded.attaches[0]), 2);

  (*host)->click(Query::text("Change"));
  host->settle();
  (*host)->click(Query::text("v3 · current"));  // the card's own title is first; either picks the current
  host->settle();
  (*host)->click(Query::text("Attach · $1.50/hr"));
  host->settle();
  ASSERT_EQ(recorded.attaches.size(), 2u);
  EXPECT_EQ(std::get<2>(recorded.attaches[1]), std::nullopt);
}

// A current version of 0 stands for nothing saved yet. A pin equal to the current version is
// treated as no pin, so the button has no "on v3". Change appears only in the last case, the only
// one with a second version to pick.
TEST_F(AttachDialog, EnvironmentCardByVersion) {
  struct Case {
    std::int64_t current;
    std::optional<std::int64_t> pinned;
    std::vector<EnvVersion> versions;
    std::string title, subtitle, attach;
    bool change;
  };
  const Case cases[] = {
      {0,
       std::nullopt,
       {},
       "The image's own software",
       "Nothing has been saved from this workspace yet",
       "Attach · $1.50/hr",
       false},
      {3, 3, versions({3}), "v3 · current", "Saved from your workspace", "Attach · $1.50/hr", false},
      {3, 2, versions({2, 3}), "v2", "An earlier version", "Attach on v2 · $1.50/hr", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    dialog.currentEnv = c.current;
    dialog.pinnedEnv = c.pinned;
    dialog.versions = c.versions;
    auto host = open();
    EXPECT_TRUE(find(*host, c.title));
    EXPECT_TRUE(find(*host, c.subtitle));
    EXPECT_TRUE(find(*host, c.attach));
    EXPECT_EQ(find(*host, "Change").has_value(), c.change);
  }
}

// The size becomes busy after the dialog has already chosen it. The choice is not moved to a free
// size behind the user's back: the rate stays $1.50 and the button is disabled instead.
TEST_F(AttachDialog, ABusySizeCannotBePickedAndDisablesAttach) {
  auto host = open();
  name(*host, "train");
  ASSERT_TRUE(find(*host, "Attach · $1.50/hr")->enabled);
  // The first check above was made while m48 was free, so the button turning off can come from
  // this change alone.
  available = [](const std::string& id) { return id != "m48"; };
  changed(*host);
  auto busy = find(*host, "Busy");
  ASSERT_TRUE(busy);
  EXPECT_FALSE(busy->enabled);
  EXPECT_FALSE(find(*host, "Attach · $1.50/hr")->enabled);
}

// Without a catalogue there is no size and so no rate on the button. When the catalogue arrives
// the default is filled in, but once the user has picked a size, later catalogues have to leave it
// alone.
TEST_F(AttachDialog, ALateCatalogueFillsTheDefaultsButNeverAPickedSize) {
  dialog.catalog = std::nullopt;
  auto host = open();
  EXPECT_TRUE(find(*host, "Attach"));
  dialog.catalog = demoCatalog();
  changed(*host);
  EXPECT_TRUE(find(*host, "Attach · $1.50/hr"));
  (*host)->click(Query::text("128 GB"));
  host->settle();
  // The added size joins the 80 GB level, so there are still three levels and the default would
  // again be m48 at $1.50. The rate staying at $1.90 shows that the pick was kept and not worked
  // out anew.
  dialog.catalog->sizes.push_back(size("xl", 81920, "256 GB", 500));
  changed(*host);
  EXPECT_TRUE(find(*host, "Attach · $1.90/hr"));
}

// The blocks build on one another: each adds an input to the same dialog and opens a new window.
// The warning belongs to v3 alone, which lets the second block lose it by switching to v4.
TEST_F(AttachDialog, FootersFollowTheSaveAndTheWarning) {
  dialog.unsaved = [](std::int64_t version) -> std::optional<AttachUnsavedWarning> {
    if (version != 3) return std::nullopt;
    return AttachUnsavedWarning{"ComfyUI is not in v3", "You installed it after saving v3.", 5};
  };
  {
    SCOPED_TRACE("warning without the save road: the plain footer");
    auto host = open();
    EXPECT_FALSE(find(*host, "ComfyUI is not in v3"));
    EXPECT_TRUE(find(*host, "Attach · $1.50/hr"));
  }
  // The body can be empty because open() puts the recorder in its place; it only has to be set.
  dialog.onSaveAndAttach = [](const std::string&, const CatalogSize&) {};
  {
    SCOPED_TRACE("warning");
    auto host = open();
    EXPECT_TRUE(find(*host, "ComfyUI is not in v3"));
    EXPECT_FALSE(find(*host, "Save as v5 and attach · $1.50/hr")->enabled);
    name(*host, "train");
    (*host)->click(Query::text("Save as v5 and attach · $1.50/hr"));
    (*host)->click(Query::text("Attach with v3 anyway"));
    host->settle();
    // Both footer buttons were clicked once without a redraw between them, and each has to reach
    // its own callback exactly once.
    EXPECT_EQ(recorded.saves, (std::vector<std::pair<std::string, std::string>>{{"train", "m48"}}));
    ASSERT_EQ(recorded.attaches.size(), 1u);
    // An earlier version without applications missing: the plain footer.
    (*host)->click(Query::text("Change"));
    host->settle();
    (*host)->click(Query::text("v4"));
    host->settle();
    EXPECT_FALSE(find(*host, "ComfyUI is not in v3"));
    EXPECT_TRUE(find(*host, "Attach on v4 · $1.50/hr"));
  }
  // A save under way takes precedence over the warning, which is still set: both attach buttons
  // give way to the progress sentence, and only Cancel is pressed. The error is shown next to it.
  dialog.savingVersion = 5;
  dialog.error = "Couldn't save the workspace.";
  {
    SCOPED_TRACE("saving");
    auto host = open();
    EXPECT_TRUE(find(*host, "Saving v5. The machine starts when the save finishes, in about three minutes."));
    EXPECT_TRUE(find(*host, "Couldn't save the workspace."));
    EXPECT_FALSE(find(*host, "Attach · $1.50/hr"));
    EXPECT_FALSE(find(*host, "Attach with v3 anyway"));
    (*host)->click(Query::text("Cancel"));
    // The count is shared by the three blocks, and this is the first press of Cancel in the test.
    EXPECT_EQ(recorded.cancels, 1);
  }
}

// Writes the pictures for a person to look at; only the writing is checked, and nothing is
// compared. The warning is returned for every version so that the fullest footer is drawn.
TEST_F(AttachDialog, Pictures) {
  dialog.unsaved = [](std::int64_t) -> std::optional<AttachUnsavedWarning> {
    return AttachUnsavedWarning{
        "ComfyUI and JupyterLab are not in v3",
        "You installed them after saving v3. A machine starts from a snapshot, so save "
        "the workspace first or this one won’t have them.",
        4};
  };
  dialog.onSaveAndAttach = [](const std::string&, const CatalogSize&) {};
  auto folder = std::filesystem::path(QUARRO_BINARY_DIR) / "showcase";
  // Succeeds when the folder already exists, so repeated runs and other tests can write to the
  // same place.
  std::filesystem::create_directories(folder);
  for (auto look : {Appearance::light, Appearance::dark}) {
    auto host = open(look);
    // A name is typed so that the footer buttons are drawn enabled.
    name(*host, "train");
    const auto file =
        folder / (std::string("machines-attach-") + (look == Appearance::light ? "light" : "dark") + ".png");
    ASSERT_TRUE((*host)->writePng(file.string()));
  }
}

}  // namespace
}  // namespace quarro::app
