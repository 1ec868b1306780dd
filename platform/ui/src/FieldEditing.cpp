// Field edits go through the field's binding; the caret is kept by field path and clamped to whatever the
// binding holds afterwards, since a binding may rewrite what was typed.
#include "FieldEditing.hpp"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>

namespace quarro::platform::ui {

// Turns keys into caret moves and text changes for a field, with cursor and anchor held as UTF-8
// byte offsets in window.edits. The anchor is the fixed end of the selection and the cursor the
// moving one, in either order. editField brings saved offsets back into range, handles the key,
// and sends each change of text through replaceSelection, which writes to the binding. Caret steps
// and single deletions take their boundaries from graphemeStep.
int graphemeStep(const std::string& text, int from, bool forward) {
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), int64_t(text.size()), &status);
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  int result = from;
  if (U_SUCCESS(status) && it) {
    it->setText(ut, status);
    int32_t b = forward ? it->following(from) : it->preceding(from);
    // DONE means there is no boundary further on, so the step stops at that end of the text. An
    // "e" followed by a combining acute accent is three bytes but one step, from 0 to 3.
    result = b == icu::BreakIterator::DONE ? (forward ? int(text.size()) : 0) : int(b);
  }
  utext_close(ut);
  return std::clamp(result, 0, int(text.size()));
}

Element* focusedField(WindowState& window) {
  if (window.focusedPath.empty()) return nullptr;
  auto* e = window.findElement(window.focusedPath);
  return e && e->kind == NodeKind::textField && e->env->enabled && window.inTopScope(*e) ? e : nullptr;
}

void runUp(Element* from, NodeKind kind) {
  for (auto* p = from; p; p = p->parent)
    if (p->kind == kind) {
      // The nearest match ends the search even when its action is empty.
      if (auto& a = p->data<ActionData>().action) a();
      return;
    }
}

void replaceSelection(WindowState& window, Element& f, const std::string& insert) {
  auto& d = f.data<TextFieldData>();
  auto text = d.text.get();
  auto& ed = window.edits[f.path];
  int len = int(text.size());
  // The selection may run backwards and the text may have shrunk since it was saved. With "hello",
  // anchor 4 and cursor 1, inserting "a" gives "hao" and a caret at 2.
  int a = std::clamp(std::min(ed.anchor, ed.cursor), 0, len),
      b = std::clamp(std::max(ed.anchor, ed.cursor), 0, len);
  std::string filtered = insert;
  if (!d.multiline) std::erase_if(filtered, [](char c) { return c == '\n' || c == '\r'; });
  text = text.substr(0, std::size_t(a)) + filtered + text.substr(std::size_t(b));
  d.text.set(text);
  // The binding may rewrite what was typed; keep the caret inside what it now holds.
  auto stored = d.text.get();
  // If the binding cuts the text back to five bytes after a sixth is typed at the end, min(6, 5)
  // puts the caret at 5.
  int caret = std::min(a + int(filtered.size()), int(stored.size()));
  ed = {caret, caret};
  window.invalidate();
}

bool editField(WindowState& window, Element& f, const KeyDown& k) {
  auto& d = f.data<TextFieldData>();
  auto text = d.text.get();
  auto& ed = window.edits[f.path];
  ed.cursor = std::clamp(ed.cursor, 0, int(text.size()));
  ed.anchor = std::clamp(ed.anchor, 0, int(text.size()));
  bool shift = has(k.modifiers, Modifiers::shift);
  bool cmd = has(k.modifiers, Modifiers::control) || has(k.modifiers, Modifiers::command);
  auto move = [&](int to) {
    ed.cursor = to;
    // With Shift held the anchor stays behind, which is what extends the selection.
    if (!shift) ed.anchor = to;
    window.repaint();
  };
  switch (k.key) {
    case Key::returnKey:
      if (d.multiline)
        replaceSelection(window, f, "\n");
      else
        runUp(&f, NodeKind::submit);
      return true;
    case Key::backspace:
      // With nothing selected, the anchor moves back one character so that the replacement below
      // deletes it; at offset 0 the selection stays empty.
      if (ed.anchor == ed.cursor) ed.anchor = graphemeStep(text, ed.cursor, false);
      replaceSelection(window, f, "");
      return true;
    case Key::deleteForward:
      if (ed.anchor == ed.cursor) ed.anchor = graphemeStep(text, ed.cursor, true);
      replaceSelection(window, f, "");
      return true;
    case Key::left:
      // Without Shift, a selection collapses to its edge instead of stepping: from 2 to 5, left
      // goes to 2 and right to 5.
      move(!shift && ed.anchor != ed.cursor ? std::min(ed.anchor, ed.cursor)
                                            : graphemeStep(text, ed.cursor, false));
      return true;
    case Key::right:
      move(!shift && ed.anchor != ed.cursor ? std::max(ed.anchor, ed.cursor)
                                            : graphemeStep(text, ed.cursor, true));
      return true;
    case Key::home:
    case Key::up:
      move(0);
      return true;
    case Key::end:
    case Key::down:
      move(int(text.size()));
      return true;
    case Key::character:
      // Plain characters are reported as unused, while any character with Control or Command
      // counts as used, even if no chord below matches.
      if (!cmd) return false;
      if (k.character == 'a') {
        ed = {int(text.size()), 0};
        window.repaint();
      } else if ((k.character == 'c' || k.character == 'x') && ed.anchor != ed.cursor && !d.secure) {
        // A password field never gives its text to the clipboard.
        int a = std::min(ed.anchor, ed.cursor), b = std::max(ed.anchor, ed.cursor);
        if (window.services.clipboard)
          window.services.clipboard->setText(text.substr(std::size_t(a), std::size_t(b - a)));
        if (k.character == 'x') replaceSelection(window, f, "");
      } else if (k.character == 'v' && window.services.clipboard) {
        replaceSelection(window, f, window.services.clipboard->text().value_or(""));
      }
      return true;
    default:
      return false;
  }
}

}  // namespace quarro::platform::ui
