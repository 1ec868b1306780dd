// Text fields: typing, editing by whole characters, the clipboard, submit, focus by Tab and by click.
#include <gtest/gtest.h>

#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/HeadlessHost.hpp"
#include "quarro/platform/ui/Published.hpp"

namespace quarro::platform::ui {
namespace {

// Sends clicks, typed text and key presses to text fields in a headless window and checks the
// strings they are bound to. A field takes a click or Tab for focus before it receives typing.
// Each edit goes through the binding, which may store something other than what was typed. Further
// tests cover the clipboard, secure and disabled fields, and moving between two fields.
TEST(Fields, TypeEditSubmitAndRewrite) {
  std::string name;
  int submitted = 0;
  HeadlessHost h(
      [&] {
        // The binding rewrites what is typed: lower case only.
        Binding<std::string> lower([&] { return name; },
                                   [&](std::string v) {
                                     // The cast matters because std::tolower is undefined for
                                     // negative values, which a plain char can hold for bytes
                                     // outside ASCII.
                                     for (auto& c : v) c = char(std::tolower(static_cast<unsigned char>(c)));
                                     name = v;
                                   });
        return TextField("Name", lower).onSubmit([&] { ++submitted; }).frame(200, std::nullopt);
      },
      {300, 100});
  EXPECT_TRUE(h->find(Query::role("textField")));
  h->click(Query::role("textField"));
  h->typeText("HeLLo");
  EXPECT_EQ(name, "hello");
  h->pressKey(Key::backspace);
  EXPECT_EQ(name, "hell");
  // Moves the caret between the two last letters of "hell", so the typed X, lowered by the
  // binding, gives "helxl".
  h->pressKey(Key::left);
  h->typeText("X");
  EXPECT_EQ(name, "helxl");
  h->pressKey(Key::returnKey);
  EXPECT_EQ(submitted, 1);
}

TEST(Fields, BackspaceRemovesWholeCharacterAndPasteWorks) {
  std::string text;
  HeadlessHost h([&] { return TextField("", Binding<std::string>::to(text)).frame(200, std::nullopt); },
                 {300, 100});
  h->click(Query::role("textField"));
  h->typeText("cafe\u0301");  // e + combining accent is one character
  // One press removes both the e and its accent, two code points and three bytes in UTF-8, leaving
  // "caf" without a stray accent.
  h->pressKey(Key::backspace);
  EXPECT_EQ(text, "caf");
  h.clipboard().setText("\u00e9!");
  // Built by hand because the paste shortcut is a character key with the control modifier, which
  // plain typing does not carry.
  KeyDown paste;
  paste.key = Key::character;
  paste.character = 'v';
  paste.modifiers = Modifiers::control;
  h->handle(paste);
  EXPECT_EQ(text, "caf\u00e9!");
}

TEST(Fields, SecureFieldNeverCopies) {
  std::string secret;
  HeadlessHost h(
      [&] { return SecureField("Password", Binding<std::string>::to(secret)).frame(200, std::nullopt); },
      {300, 100});
  h->click(Query::role("textField"));
  h->typeText("hunter2");
  KeyDown key;
  key.key = Key::character;
  key.modifiers = Modifiers::control;
  // Control+A comes first so that the copy would have a selection to take. An empty clipboard then
  // means that the field refused, and the secret itself must be unchanged.
  key.character = 'a';
  h->handle(key);
  key.character = 'c';
  h->handle(key);
  EXPECT_EQ(h.clipboard().text(), std::nullopt);
  EXPECT_EQ(secret, "hunter2");
}

TEST(Fields, DisabledFieldIgnoresTyping) {
  std::string text = "keep";
  HeadlessHost h(
      [&] { return TextField("", Binding<std::string>::to(text)).disabled(true).frame(200, std::nullopt); },
      {300, 100});
  // The click would normally give focus, so this checks that neither the click nor the typing gets
  // through to the bound text.
  h->click(Query::role("textField"));
  h->typeText("x");
  EXPECT_EQ(text, "keep");
}

TEST(Fields, TabMovesFocusAndClickPlacesCaret) {
  std::string first = "alpha", second = "beta";
  HeadlessHost h(
      [&] {
        return VStack({TextField("First", Binding<std::string>::to(first))
                           .frame(200, std::nullopt)
                           .accessibilityIdentifier("f1"),
                       TextField("Second", Binding<std::string>::to(second))
                           .frame(200, std::nullopt)
                           .accessibilityIdentifier("f2")});
      },
      {300, 200});
  auto f1 = h->find(Query::identifier("f1"))->frame;
  h->handle(MouseDown{{f1.x + 1, f1.midY()}});  // before the first letter
  h->typeText(">");
  EXPECT_EQ(first, ">alpha");
  h->pressKey(Key::tab);
  h->typeText("gamma");  // Tab selects the next field's text, so typing replaces it
  EXPECT_EQ(second, "gamma");
  // Going back with Shift+Tab selects the first field's whole text as well, so "x" replaces
  // ">alpha" instead of being added to it.
  h->pressKey(Key::tab, Modifiers::shift);
  h->typeText("x");
  EXPECT_EQ(first, "x");
}

}  // namespace
}  // namespace quarro::platform::ui
