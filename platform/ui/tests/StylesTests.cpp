// App-defined control styles: a button style draws the label with the press, enabled state and role; a
// toggle style draws the switch its own way and still flips it.
#include <gtest/gtest.h>

#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"
#include "quarro/platform/ui/Styles.hpp"

namespace quarro::platform::ui {
namespace {

// Defines a button style and a toggle style and checks what they draw and that the controls still
// work. The button style picks a fill from the configuration, testing disabled first, then
// pressed, then role, so a disabled destructive button would be gray. The tests read that fill
// back through fillBehind while sending mouse events.
ButtonStyle filled() {
  return [](const ButtonStyleConfiguration& c) {
    auto fill = !c.isEnabled                        ? Color::gray()
                : c.isPressed                       ? Color::black()
                : c.role == ButtonRole::destructive ? Color::red()
                                                    : Color::accent();
    return c.label.padding(6).background(fill, Capsule());
  };
}

// Finds a label's fill by geometry: the style pads the label by 6, so its capsule starts exactly 6
// to the left of the text. Changing that padding means changing the number here too. Returns
// nullopt when the text or a matching shape is missing.
std::optional<Rgba> fillBehind(HeadlessHost& h, const std::string& text) {
  auto t = h->find(Query::text(text));
  for (auto& s : h->findAll(Query::role("shape")))
    if (t && s.frame.x == t->frame.x - 6) return s.color;
  return std::nullopt;
}

TEST(ButtonStyle, DrawsPressRoleAndDisabledState) {
  int deletes = 0, saves = 0;
  HeadlessHost h(
      [&] {
        return VStack(8,
                      Button(
                          "Delete", [&] { ++deletes; }, ButtonRole::destructive),
                      Button("Save", [&] { ++saves; }), Button("Later", [] {}).disabled(true))
            .buttonStyle(filled());
      },
      {300, 200});
  auto rgb = [](Color c) { return c.resolve(Appearance::light); };
  EXPECT_EQ(fillBehind(h, "Delete"), rgb(Color::red()));
  EXPECT_EQ(fillBehind(h, "Save"), rgb(Color::accent()));
  EXPECT_EQ(fillBehind(h, "Later"), rgb(Color::gray()));
  auto save = h->find(Query::text("Save"))->frame;
  // The press and release are sent separately, with an update after each, so that the pressed look
  // can be seen in between. The action counts once, after the release.
  h->handle(MouseDown{{save.midX(), save.midY()}});
  h->update();
  EXPECT_EQ(fillBehind(h, "Save"), rgb(Color::black()));
  h->handle(MouseUp{{save.midX(), save.midY()}});
  h->update();
  EXPECT_EQ(fillBehind(h, "Save"), rgb(Color::accent()));
  EXPECT_EQ(saves, 1);
  h->click(Query::text("Delete"));
  h->click(Query::text("Later"));
  EXPECT_EQ(deletes, 1);
}

TEST(ToggleStyle, CustomLookStillFlipsTheBinding) {
  bool on = false;
  HeadlessHost h(
      [&] {
        return Toggle("Wi-Fi", Binding<bool>::to(on)).toggleStyle([](const ToggleStyleConfiguration& c) {
          return HStack(6, Image(c.isOn.get() ? "checkmark" : "xmark"), c.label);
        });
      },
      {300, 100});
  EXPECT_EQ(h->find(Query::role("toggle"))->accessibilityValue, "0");
  EXPECT_FALSE(h->find(Query::role("textField")));
  // The click lands on the label that the style placed, so the whole styled row has to act as the
  // switch.
  h->click(Query::text("Wi-Fi"));
  h.settle();
  EXPECT_TRUE(on);
  EXPECT_EQ(h->find(Query::role("toggle"))->accessibilityValue, "1");
  // No switch face: the style is the whole control.
  EXPECT_TRUE(h->findAll(Query::role("shape")).empty());
}

}  // namespace
}  // namespace quarro::platform::ui
