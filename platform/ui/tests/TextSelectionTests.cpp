// Selectable text: dragging, double and triple clicks select; Ctrl+C copies through the window's clipboard;
// texts that are not selectable, and clicks elsewhere, leave nothing to copy.
#include <gtest/gtest.h>

#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"

namespace quarro::platform::ui {
namespace {

void chord(HeadlessHost& h, char32_t c) {
  KeyDown k;
  k.key = Key::character;
  k.character = c;
  k.modifiers = Modifiers::control;
  h->handle(k);
}

void press(HeadlessHost& h, Point p, int clicks = 1) {
  h->handle(MouseDown{p, MouseButton::left, clicks});
  h->handle(MouseUp{p});
}

TEST(TextSelection, SelectAndCopy) {
  HeadlessHost h(
      [] {
        return VStack(12, HAlign::leading, Text("ssh studio-7 -p 2222").textSelection(),
                      Text("Grüße aus Köln").textSelection(), Text("not selectable"),
                      Button("Elsewhere", [] {}));
      },
      {400, 200});
  auto command = h->find(Query::text("ssh studio-7 -p 2222"))->frame;
  auto greeting = h->find(Query::text("Grüße aus Köln"))->frame;
  auto plain = h->find(Query::text("not selectable"))->frame;
  auto& copied = h.clipboard().writes;

  // A drag from the start to past the end selects it all.
  h->handle(MouseDown{{command.x + 1, command.midY()}});
  h->moveMouse({command.maxX() + 40, command.midY()});
  h->handle(MouseUp{{command.maxX() + 40, command.midY()}});
  chord(h, U'c');
  EXPECT_EQ(copied.back(), "ssh studio-7 -p 2222");
  EXPECT_EQ(h->selectedText(), "ssh studio-7 -p 2222");
  EXPECT_TRUE(h->find(Query::text("ssh studio-7 -p 2222"))->textSelectable);
  EXPECT_FALSE(h->find(Query::text("not selectable"))->textSelectable);

  struct Case {
    const char* name;
    Rect frame;
    double at;  // where along the text the click lands
    int clicks;
    std::string copied;
  };
  for (auto c :
       {Case{"word", command, 0.3, 2, "studio"}, Case{"word with umlauts", greeting, 0.1, 2, "Grüße"},
        Case{"line", greeting, 0.5, 3, "Grüße aus Köln"}}) {
    press(h, {c.frame.x + c.frame.width * c.at, c.frame.midY()}, c.clicks);
    chord(h, U'c');
    EXPECT_EQ(copied.back(), c.copied) << c.name;
  }

  // Ctrl+A takes the whole text the selection is in.
  press(h, {command.x + 2, command.midY()});
  chord(h, U'a');
  chord(h, U'c');
  EXPECT_EQ(copied.back(), "ssh studio-7 -p 2222");

  // Nothing to copy after a click elsewhere, or from a text that is not selectable.
  auto writes = copied.size();
  ASSERT_TRUE(h->click(Query::text("Elsewhere")));
  chord(h, U'c');
  EXPECT_EQ(h->selectedText(), "");
  h->handle(MouseDown{{plain.x + 1, plain.midY()}});
  h->moveMouse({plain.maxX(), plain.midY()});
  h->handle(MouseUp{{plain.maxX(), plain.midY()}});
  chord(h, U'c');
  EXPECT_EQ(copied.size(), writes);
}

}  // namespace
}  // namespace quarro::platform::ui
