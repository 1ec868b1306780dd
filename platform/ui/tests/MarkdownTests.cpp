// Inline Markdown into text runs: the texts the screens read as Markdown, the syntax that stays as written,
// and the sources that fail.
#include <gtest/gtest.h>

#include "quarro/platform/ui/Markdown.hpp"

namespace quarro::platform::ui {
namespace {

// Runs written compactly: `code`, [text](link), *italic*, **bold**, plain text as it is, joined by "|".
std::string describe(const std::vector<TextRun>& runs) {
  std::string out;
  for (auto& r : runs) {
    // The bar is added once something has been written, so a leading run with empty text and no
    // style would leave no trace in the result.
    if (!out.empty()) out += "|";
    std::string t = r.text;
    // The wrappers go on from the inside out: code, italic, bold, link. Expected strings must nest
    // them in that order, so a bold italic run reads ***both*** and a linked code run reads
    // [`c`](u).
    if (r.monospaced) t = "`" + t + "`";
    if (r.italic) t = "*" + t + "*";
    if (r.weight == FontWeight::bold) t = "**" + t + "**";
    if (r.link) t = "[" + t + "](" + *r.link + ")";
    out += t;
  }
  return out;
}

TEST(Markdown, TurnsInlineSyntaxIntoRuns) {
  struct Case {
    std::string source;
    std::string runs;
  };
  // A run carries one set of styles, so a link around mixed text splits: "[a *b* `c`](u)" gives
  // four runs with the same address. Italic inside italic changes nothing, so "*a *b* c*" comes
  // back as a single run.
  for (auto& c : std::vector<Case>{
           {"Nothing has run here yet. `quarro run` submits a command to a machine.",
            "Nothing has run here yet. |`quarro run`| submits a command to a machine."},
           {"Read it there \u2014 `quarro job logs <id>`, or over SSH from ~/.quarro/jobs/.",
            "Read it there \u2014 |`quarro job logs <id>`|, or over SSH from ~/.quarro/jobs/."},
           {"By continuing you agree to the [Terms of Service](https://quarro.example/terms) and "
            "[Privacy Policy](https://quarro.example/privacy).",
            "By continuing you agree to the |[Terms of Service](https://quarro.example/terms)| and "
            "|[Privacy Policy](https://quarro.example/privacy)|."},
           {"plain text", "plain text"},
           {"", ""},
           {"**bold** and *italic* and _also_ and ***both***",
            "**bold**| and |*italic*| and |*also*| and |***both***"},
           {"__strong__", "**strong**"},
           {"[a *b* `c`](u)", "[a ](u)|[*b*](u)|[ ](u)|[`c`](u)"},
           {"[t](<a b> \"title\")", "[t](a b)"},
           {"[t](u(1)) after", "[t](u(1))| after"},
           {"``a ` b``", "`a ` b`"},
           {"` padded `", "`padded`"},
           {"a\\*b\\` \\[c]", "a*b` [c]"},
           {"back\\slash \\q", "back\\slash \\q"},
           // What does not close stays as written.
           {"unclosed `tick", "unclosed `tick"},
           {"[no address] here", "[no address] here"},
           {"[open](no close", "[open](no close"},
           {"a * b * c", "a * b * c"},
           {"snake_case_name", "snake_case_name"},
           {"**not closed", "**not closed"},
           {"*a `*` b*", "*a *|*`*`*|* b*"},
           {"*a *b* c*", "*a b c*"},
           {"*a **b** c*", "*a *|***b***|* c*"},
       }) {
    auto runs = parseInlineMarkdown(c.source);
    // The result is dereferenced on the next line, so a failed parse has to end the test here.
    ASSERT_TRUE(runs) << c.source << ": " << runs.error().message;
    EXPECT_EQ(describe(*runs), c.runs) << c.source;
  }
}

TEST(Markdown, ReportsWhatItCannotRead) {
  struct Case {
    std::string source;
    std::string message;
  };
  std::string deep;
  // Twenty levels of emphasis open in turn with * and _, and the second loop counts down so that
  // the innermost closes first. Two levels would read "*a _a x a_ a*".
  for (int i = 0; i < 20; ++i) deep += i % 2 ? "_a " : "*a ";
  deep += "x";
  for (int i = 19; i >= 0; --i) deep += i % 2 ? " a_" : " a*";
  // C3 opens a two-byte sequence that the text ends without completing, and FF occurs nowhere in
  // valid UTF-8.
  for (auto& c : std::vector<Case>{{"caf\xC3", "the text is not UTF-8"},
                                   {"bad \xFF byte", "the text is not UTF-8"},
                                   {deep, "emphasis or links nested too deeply"}}) {
    auto runs = parseInlineMarkdown(c.source);
    ASSERT_FALSE(runs) << c.source;
    EXPECT_EQ(runs.error().message, c.message);
  }
}

TEST(Markdown, LinksTakeTheLinkTintWhenGiven) {
  auto red = Color::rgb(0xFF0000);
  auto runs = parseInlineMarkdown("see [the terms](https://a.example/terms) and `code`", red);
  ASSERT_TRUE(runs);
  // The runs are "see ", the link, " and " and the code. The count is asserted because the lines
  // below index up to 3.
  ASSERT_EQ(runs->size(), 4u);
  EXPECT_EQ((*runs)[1].color, red);
  for (auto i : {0, 2, 3}) EXPECT_FALSE((*runs)[std::size_t(i)].color) << i;
  // Without a tint the link run has no colour of its own either. The link ends the source, so it
  // is the last run.
  auto plain = parseInlineMarkdown("see [the terms](https://a.example/terms)");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->back().color);
}

}  // namespace
}  // namespace quarro::platform::ui
