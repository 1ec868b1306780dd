// Inline Markdown turned into text runs: links, code spans, emphasis and backslash escapes. Block syntax
// (headings, lists, quotes) is not read; its characters stay as they are.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarro/platform/ui/Builders.hpp"

namespace quarro::platform::ui {

struct MarkdownError {
  std::string message;
  std::size_t offset = 0;  // byte offset in the source where reading stopped
};

// `[text](address "title")` gives a run linked to the address, `` `code` `` a monospaced run without the
// backticks, `*a*`/`_a_` italic, `**a**`/`__a__` bold, `***a***` both; `\` before punctuation keeps that
// character. Syntax that does not close (a lone backtick, a bracket without an address) stays as written,
// as Markdown readers show it. Text that is not UTF-8, or emphasis and links nested past a sane depth, is an
// error: the caller picks its own fallback. Links are underlined and drawn in `linkColor` when one is given
// (the link tint), else in the text's colour.
std::expected<std::vector<TextRun>, MarkdownError> parseInlineMarkdown(std::string_view source,
                                                                       std::optional<Color> linkColor = {});

}  // namespace quarro::platform::ui
