// A secure field shows a bullet for each character of its text; edits and the caret work on the bound text.
#pragma once

#include <string>

#include "ViewNode.hpp"

namespace quarro::platform::ui {

// The text a field shows: the bound text, or bullets for a secure one.
std::string displayedFieldText(const TextFieldData& d, const std::string& text);
// A byte offset of the bound text as an offset into the displayed text, and back.
int displayedIndex(const TextFieldData& d, const std::string& text, int index);
int boundIndex(const TextFieldData& d, const std::string& text, int displayed);

}  // namespace quarro::platform::ui
