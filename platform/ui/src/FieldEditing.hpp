// Editing the focused text field: typing and pasting over the selection, deleting whole characters, moving
// the caret and the selection, and the clipboard chords.
#pragma once

#include <string>

#include "WindowState.hpp"

namespace quarro::platform::ui {

// The field that takes typing: enabled, and not under a layer shown above it.
Element* focusedField(WindowState& window);
// Replaces the field's selection with `insert` (line breaks dropped unless it is an editor).
void replaceSelection(WindowState& window, Element& field, const std::string& insert);
// A key for the focused field; answers whether the field used it.
bool editField(WindowState& window, Element& field, const KeyDown& key);
// The byte offset of the grapheme boundary after (or before) `from`, so editing never splits a character.
int graphemeStep(const std::string& text, int from, bool forward);
// Runs the action of the nearest `kind` modifier (submit, exit command) above `from`.
void runUp(Element* from, NodeKind kind);

}  // namespace quarro::platform::ui
