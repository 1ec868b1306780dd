// Dialogs and input fields: the alert adapter, the segmented toggle's selection and widths, fields that dim
// only themselves, the two corner radii, and the dialog frame.
#include "DesignTestSupport.hpp"
#include "design/AlertBinding.hpp"
#include "design/DialogField.hpp"
#include "design/DialogShell.hpp"
#include "design/FieldInput.hpp"
#include "design/SegmentedToggle.hpp"
#include "quarro/platform/ui/Published.hpp"

namespace quarro::app {
namespace {

using namespace testing;

// The adapter turns an optional string into a yes-or-no binding: reading it says whether a message
// is present, and writing false empties the string. It refers to the local variable itself, so a
// plain assignment shows up at the next get() without a host or a redraw.
TEST(AlertBinding, ShownWhileAMessageIsSetAndDismissingClearsIt) {
  std::optional<std::string> message;
  auto shown = alertBinding(Binding<std::optional<std::string>>::to(message));
  EXPECT_FALSE(shown.get());
  message = "Could not rename the workspace.";
  EXPECT_TRUE(shown.get());
  // Writing true carries no text to store, so it must leave an existing message as it is; an alert
  // that reports itself as shown would otherwise wipe its own words.
  shown.set(true);
  EXPECT_EQ(message, "Could not rename the workspace.");
  shown.set(false);
  EXPECT_FALSE(message);
  EXPECT_FALSE(shown.get());
}

// Passes itself to its field as the owner, so that assigning `error` is announced through the
// model and the hosted page can be rebuilt with the new message.
class ErrorModel : public ObservableObject {
 public:
  Published<std::optional<std::string>> error{*this};
};

// Takes the same adapter through a real page: setting the message brings the alert up, and
// pressing its button has to travel back through the binding and clear the model.
TEST(AlertBinding, DrivesAnAlert) {
  ErrorModel model;
  HeadlessHost h(
      [&] {
        return Text("page").alert(model.error->value_or(""), alertBinding(model.error.binding()),
                                  {AlertButton{"OK", ButtonRole::cancel, {}}});
      },
      {300, 200});
  EXPECT_FALSE(h->find(Query::text("OK")));
  model.error = "Session expired — please sign in again.";
  // The alert enters the tree only once the change has been worked through, so this must come
  // before the click that looks for its button.
  h.settle();
  h->click(Query::text("OK"));
  h.settle();
  // The button's own action is empty, so the message can only have been cleared by the alert's
  // dismissal writing false through the binding.
  EXPECT_FALSE(model.error.get());
  EXPECT_FALSE(h->find(Query::text("OK")));
}

struct Selection : ObservableObject {
  Published<int> value{*this, 0};
};

// Selection is compared by option value, not by position. The steps share one host and one
// selection, so their order matters: each starts from what the previous one left behind.
TEST(SegmentedToggle, SelectsByValue) {
  Selection selection;
  auto toggle = [&](std::vector<SegmentedToggle<int>::Option> options, bool fill) {
    return SegmentedToggle<int>{std::move(options), selection.value.binding(), fill};
  };
  HeadlessHost h(
      [&] {
        return View(toggle({{1, "Hourly"}, {2, "Monthly"}, {2, "Also monthly"}}, false))
            .modifier(paletteTheme());
      },
      {400, 100});
  // Selection is read off the title's text colour: the content colour when selected, the muted one
  // otherwise.
  auto colourOf = [&](const std::string& title) { return node(h, Query::text(title)).color; };
  struct Step {
    int select;  // 0: none, else the title clicked
    std::string click;
    std::vector<Rgba> colours;  // Hourly, Monthly, Also monthly
  };
  auto on = light(pal().content), off = light(pal().muted);
  // The selection starts at 0, which no option carries, so nothing is lit. Clicking "Hourly"
  // writes 1 and lights one title; clicking "Monthly" writes 2, which lights both options holding
  // 2 and puts the first one out.
  for (auto& s : std::vector<Step>{{0, "", {off, off, off}},  // a selection matching no option
                                   {0, "Hourly", {on, off, off}},
                                   {0, "Monthly", {off, on, on}}}) {  // equal values are both selected
    if (!s.click.empty()) h->click(Query::text(s.click));
    h.settle();
    EXPECT_EQ(colourOf("Hourly"), s.colours[0]) << s.click;
    EXPECT_EQ(colourOf("Monthly"), s.colours[1]) << s.click;
    EXPECT_EQ(colourOf("Also monthly"), s.colours[2]) << s.click;
  }
  EXPECT_EQ(*selection.value, 2);
}

// Both passes offer the toggle 400 points and differ only in `fill`, so any difference in the
// button widths comes from that flag.
TEST(SegmentedToggle, FillsOrKeepsItsNaturalWidth) {
  Selection selection;
  selection.value = 1;
  for (bool fill : {true, false}) {
    HeadlessHost h(
        [&] {
          return SegmentedToggle<int>{{{1, "A"}, {2, "Longer title"}}, selection.value.binding(), fill}
              .body()
              .width(400)
              .modifier(paletteTheme());
        },
        {500, 100});
    auto buttons = h->findAll(Query::role("button"));
    ASSERT_EQ(buttons.size(), 2u);
    // (400 - 4 - 4) / 2 = 196 for each button, however long its title is.
    if (fill) {
      // Equal shares of 400 less the 4-point padding on both sides.
      EXPECT_EQ(buttons[0].frame.width, 196);
      EXPECT_EQ(buttons[1].frame.width, 196);
    } else {
      // Together they stay under half of the 400 points offered, so neither was stretched, and the
      // longer title gets the wider button.
      EXPECT_LT(buttons[0].frame.width + buttons[1].frame.width, 200);
      EXPECT_LT(buttons[0].frame.width, buttons[1].frame.width);
    }
  }
}

// Runs the same field enabled and disabled. The label and the note below it must look the same
// both times, which would fail if the dimming were put on the whole component.
TEST(FieldInput, DisabledDimsOnlyTheField) {
  for (bool disabled : {false, true}) {
    // Declared inside the loop so that each pass starts from "ada" again, and ahead of the host,
    // whose field is bound to it and must not outlive it.
    std::string text = "ada";
    HeadlessHost h(
        [&] {
          return View(FieldInput{"Name", Binding<std::string>::to(text), "Workspace name", false, disabled,
                                 "Shown on cards"})
              .modifier(paletteTheme());
        },
        {300, 200});
    auto field = node(h, Query::role("textField"));
    EXPECT_EQ(field.opacity, disabled ? 0.6 : 1);
    EXPECT_EQ(field.enabled, !disabled);
    EXPECT_EQ(node(h, Query::text("Name")).opacity, 1);
    EXPECT_EQ(node(h, Query::text("Name")).color, light(pal().muted));
    EXPECT_EQ(node(h, Query::text("Shown on cards")).opacity, 1);
    EXPECT_EQ(node(h, Query::text("Shown on cards")).color, light(pal().subtle));
    // The click and the keystroke are the same in both passes; a disabled field must let neither
    // change the bound text.
    h->click(Query::role("textField"));
    h->typeText("!");
    h.settle();
    EXPECT_EQ(text, disabled ? "ada" : "ada!");
  }
}

// Places both kinds of field side by side to show that they share colours and padding while each
// writes to its own string.
TEST(DialogField, CornersAndSecureEntry) {
  std::string secret, name;
  HeadlessHost h(
      [&] {
        return VStack(10, FieldInput{"Name", Binding<std::string>::to(name), "", false, false, {}},
                      DialogField{"Password", Binding<std::string>::to(secret), true})
            .modifier(paletteTheme());
      },
      {300, 200});
  auto fields = h->findAll(Query::role("textField"));
  ASSERT_EQ(fields.size(), 2u);
  h->click(Query::role("textField"));  // the last one: the dialog's
  h->typeText("hunter2");
  h.settle();
  EXPECT_EQ(secret, "hunter2");
  EXPECT_EQ(name, "");
  EXPECT_EQ(fields[1].color, light(pal().content));
  // Both fields padded 14 and 12 inside their outline (fill, then line).
  for (auto& f : fields) {
    // Works back from the text's frame to the outline: 14 on each side adds 28 to the width, 12
    // above and below adds 24 to the height. shapesAt compares whole frames, so any other padding
    // finds no shapes and the size check ends the test.
    auto box = shapesAt(h, Rect{f.frame.x - 14, f.frame.y - 12, f.frame.width + 28, f.frame.height + 24});
    ASSERT_EQ(box.size(), 2u);
    EXPECT_EQ(box[0].color, light(pal().base100));
    EXPECT_EQ(box[1].color, light(pal().base300));
  }
}

TEST(DialogShell, TitleAboveContentAtItsWidth) {
  HeadlessHost h(
      [] {
        // Filling the width with leading alignment puts the body's text at the content's left
        // edge, which is what makes its x comparable with the title's.
        return View(DialogShell{"Rename workspace", 380, Text("body").fillWidth(Alignment::leading())})
            .modifier(paletteTheme());
      },
      {500, 300}, Appearance::dark);
  auto title = node(h, Query::text("Rename workspace")), body = node(h, Query::text("body"));
  // The sheet lies behind the title and body, so it is the first shape drawn. The offsets below
  // are measured from it because the host decides where the dialog stands in the window.
  auto sheet = h->findAll(Query::role("shape")).front();
  EXPECT_EQ(sheet.frame.width, 380);
  EXPECT_EQ(sheet.color, dark(pal().base200));
  EXPECT_EQ(title.frame.x - sheet.frame.x, 24);
  EXPECT_EQ(title.frame.y - sheet.frame.y, 24);
  EXPECT_EQ(body.frame.y, title.frame.maxY() + 16);
  EXPECT_EQ(body.frame.x, title.frame.x);
  EXPECT_EQ(title.color, dark(pal().content));
}

}  // namespace
}  // namespace quarro::app
