// The organization state pages: the create form's busy, error and submit rules, and the texts and widths of
// the access-lost and nothing-shared pages.
#include "design/tests/DesignTestSupport.hpp"
#include "orgs/AccessLostView.hpp"
#include "orgs/NoOrganizationView.hpp"
#include "orgs/NothingSharedView.hpp"
#include "quarro/platform/ui/Published.hpp"

namespace quarro::app {
namespace {

using namespace testing;

// Renders the state pages in a headless host and checks them through text queries, node frames and
// drawn shapes. This struct plays the model for the create form: the page reads busy and error
// from it, and the callbacks write back into changes and created. Assigning a published field and
// then settling the host brings the new state on screen, so the checks follow a settle. The other
// two pages take plain values and need no such state.
struct Form : ObservableObject {
  Published<bool> busy{*this, false};
  Published<std::optional<std::string>> error{*this};
  int changes = 0;
  std::vector<std::string> created;
};

TEST(NoOrganizationView, CreateFormRules) {
  Form f;
  HeadlessHost h(
      [&] {
        return View(NoOrganizationView{f.busy.get(), f.error.get(),
                                       [&] {
                                         ++f.changes;
                                         // Typing withdraws the error here, in the callback,
                                         // because the page only receives the error as a value.
                                         // Without an error nothing is assigned.
                                         if (f.error.get()) f.error = std::nullopt;
                                       },
                                       [&](std::string n) { f.created.push_back(n); }})
            .modifier(paletteTheme());
      },
      {1280, 800});
  EXPECT_TRUE(h->find(Query::text("No organization yet")));
  EXPECT_LE(
      node(h, Query::text("You are in no organization now. Make one to create workspaces and invite people."))
          .frame.width,
      420);
  // An empty name still reaches the model, which answers with its sentence.
  h->click(Query::text("Create organization"));
  EXPECT_EQ(f.created, (std::vector<std::string>{""}));
  f.error = "Give the organization a name.";
  h.settle();
  auto field = node(h, Query::role("textField"));
  // The border lies outside the text node, 12 to the left and right and 10 above and below, hence
  // 24 more width and 20 more height. The second of the two shapes found there carries the border
  // colour.
  auto outline = shapesAt(
      h, Rect{field.frame.x - 12, field.frame.y - 10, field.frame.width + 24, field.frame.height + 20});
  ASSERT_EQ(outline.size(), 2u);
  EXPECT_EQ(outline[1].color, light(pal().error));
  EXPECT_EQ(node(h, Query::text("Give the organization a name.")).color, light(pal().error));

  // The first keystroke clears the error and the invalid look.
  h->click(Query::role("textField"));
  h->typeText("Acme");
  h.settle();
  // The four letters typed in one call arrive as a single change.
  EXPECT_EQ(f.changes, 1);
  EXPECT_FALSE(h->find(Query::text("Give the organization a name.")));
  outline = shapesAt(
      h, Rect{field.frame.x - 12, field.frame.y - 10, field.frame.width + 24, field.frame.height + 20});
  ASSERT_EQ(outline.size(), 2u);
  EXPECT_EQ(outline[1].color, light(pal().base300));

  h->pressKey(Key::returnKey);
  h.settle();
  EXPECT_EQ(f.created.back(), "Acme");

  // While creating: "Creating…", no presses, and return does nothing.
  f.busy = true;
  h.settle();
  auto creating = node(h, Query::text("Creating\u2026"));
  EXPECT_FALSE(creating.enabled);
  h->click(Query::role("textField"));
  h->pressKey(Key::returnKey);
  h->click(Query::text("Creating\u2026"));
  h.settle();
  // The two entries are the empty name and "Acme", so neither return nor the click added a third
  // while busy.
  EXPECT_EQ(f.created.size(), 2u);
}

TEST(NothingSharedView, DetailByOwners) {
  std::string lead = "An owner chooses which workspaces you can use.";
  struct Case {
    std::vector<PersonRef> owners;
    std::string detail;
  };
  // A person is named by name, then by email, then as "Someone". No owners leave the lead sentence
  // alone, one owner takes "is", and several take "are" with "and" before the last.
  for (auto& c : std::vector<Case>{
           {{}, lead},
           {{{"u1", "", "cal@acme.test"}}, lead + " The owner is cal@acme.test."},
           {{{"u1", "", ""}, {"u2", "", ""}}, lead + " The owners are Someone and Someone."},
           {{{"u1", "Ada", ""}, {"u2", "Bea", ""}, {"u3", "Cal", ""}},
            lead + " The owners are Ada, Bea and Cal."},
       }) {
    EXPECT_EQ(NothingSharedView::detail(c.owners), c.detail);
  }
  HeadlessHost h([] { return View(NothingSharedView{"Acme", {}}).modifier(paletteTheme()); }, {1280, 800});
  EXPECT_TRUE(h->find(Query::text("Nothing in Acme is shared with you yet")));
  EXPECT_TRUE(h->find(Query::text("You joined as a member.")));
}

TEST(AccessLostView, TextsAndDetailWidth) {
  HeadlessHost h(
      [] {
        // The 200 letters without a space give the detail a long run that cannot break between
        // words, which puts the width limit of 520 under strain.
        return View(AccessLostView{"Render farm", std::string(200, 'A')}).modifier(paletteTheme());
      },
      {1280, 800});
  EXPECT_TRUE(h->find(Query::text("You no longer have access to Render farm")));
  auto detail = h->findAll(Query::role("text"));
  // Without this flag the test would pass even if no text matched and the checks in the loop never
  // ran.
  bool found = false;
  for (auto& t : detail)
    if (t.text.starts_with("An owner of ")) {
      found = true;
      EXPECT_LE(t.frame.width, 520);
      EXPECT_TRUE(t.text.ends_with("Your other workspaces are in the switcher."));
    }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace quarro::app
