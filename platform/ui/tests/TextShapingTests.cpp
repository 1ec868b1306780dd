// How text is shaped before it is drawn: code keeps one glyph per character, and a path or an address is
// kept whole when a line wraps.
#include <gtest/gtest.h>

#include <pango/pangocairo.h>

#include "TextEngine.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::platform::ui {
namespace {

// The glyph ids of a laid-out text, in visual order.
std::vector<PangoGlyph> glyphsOf(const std::vector<TextRun>& runs, Font font) {
  // The request holds only a pointer to the runs, so they have to stay alive while the layout is
  // made.
  TextRequest r;
  r.runs = &runs;
  r.font = font;
  std::vector<PangoGlyph> out;
  // The iterator belongs to this function and is freed below, while the layout stays with the
  // engine. The iterator already stands on the first run, hence the do-while, and Pango gives a
  // null run at the end of each line, which is skipped.
  auto* iter = pango_layout_get_iter(TextEngine::shared().layout(r).layout);
  do {
    if (auto* run = pango_layout_iter_get_run_readonly(iter))
      for (int i = 0; i < run->glyphs->num_glyphs; ++i) out.push_back(run->glyphs->glyphs[i].glyph);
  } while (pango_layout_iter_next_run(iter));
  pango_layout_iter_free(iter);
  return out;
}

TEST(TextShaping, CodeKeepsOneGlyphPerCharacter) {
  auto code = Font::system(13).monospaced();
  // Shapes one character by itself in the code font, where it has no neighbour to join with. Its
  // first glyph is the reference for that character.
  auto single = [&](const std::string& c) { return glyphsOf({TextRun{c}}, code).at(0); };
  struct Case {
    std::vector<TextRun> runs;
    Font font;
    std::string joined;  // the characters the font would join, in order
  } cases[] = {
      {{TextRun{"=="}}, code, "=="},
      {{TextRun{"--"}}, code, "--"},
      {{TextRun{"->"}}, code, "->"},
      {{TextRun{"www"}}, code, "www"},
      // A code span inside ordinary text.
      {{TextRun{.text = "=="}, TextRun{.text = "--", .monospaced = true}}, Font::system(13), "--"},
  };
  for (auto& c : cases) {
    auto glyphs = glyphsOf(c.runs, c.font);
    ASSERT_GE(glyphs.size(), c.joined.size()) << c.joined;
    // Only the last glyphs are compared, as many as there are characters in joined. In the mixed
    // case the ordinary "==" comes first and may be shaped in any way; just the two glyphs of the
    // code span "--" are checked. The size check above keeps this start from falling before the
    // beginning.
    std::vector<PangoGlyph> tail(glyphs.end() - std::ptrdiff_t(c.joined.size()), glyphs.end());
    std::vector<PangoGlyph> expected;
    for (char ch : c.joined) expected.push_back(single(std::string(1, ch)));
    EXPECT_EQ(tail, expected) << c.joined;
  }
}

// Gives the byte offset at which each wrapped line begins in the layout's text. The list belongs
// to the layout and must not be freed here.
std::vector<int> lineStarts(const TextLayout& t) {
  std::vector<int> out;
  for (auto* l = pango_layout_get_lines_readonly(t.layout); l; l = l->next)
    out.push_back(static_cast<PangoLayoutLine*>(l->data)->start_index);
  return out;
}

TEST(TextShaping, WrappingKeepsPathsAndAddressesWhole) {
  const std::string text =
      "Deleting it loses what is not in ~/shared. Write to ops@example.com or see C:\\data now";
  std::vector<TextRun> runs{TextRun{text}};
  const std::vector<std::string> tokens{"~/shared.", "ops@example.com", "C:\\data"};
  double widest = 0;
  for (auto& token : tokens) {
    std::vector<TextRun> alone{TextRun{token}};
    TextRequest r;
    r.runs = &alone;
    // No width is set for these requests, so each token is measured without wrapping; the widest
    // one decides from which line width on no token has a reason to break.
    widest = std::max(widest, TextEngine::shared().layout(r).size.width);
  }
  for (double width = 20; width <= 400; width += 1) {
    SCOPED_TRACE(width);
    TextRequest r;
    r.runs = &runs;
    r.width = width;
    auto& t = TextEngine::shared().layout(r);
    EXPECT_LE(t.size.width, width);
    // Below this width a token may have to be split to fit, so only the fit itself is checked
    // there. The extra 1 leaves room for rounding.
    if (width < widest + 1) continue;
    auto starts = lineStarts(t);
    EXPECT_GT(starts.size(), 0u);
    for (auto& token : tokens) {
      // A line may start right at a token or right after it, but not inside. "~/shared." covers
      // offsets 33 to 42: line starts at 33 and 42 pass, one at 35 fails.
      int from = int(text.find(token)), to = from + int(token.size());
      for (int start : starts) EXPECT_FALSE(start > from && start < to) << token;
    }
  }
}

// With no space to wrap at, the path still has to stay within 80, which it can only do by breaking
// inside the token.
TEST(TextShaping, ATokenWiderThanTheLineStillBreaks) {
  std::vector<TextRun> runs{TextRun{"/srv/a/very/long/path/that/never/fits/on/one/narrow/line"}};
  TextRequest r;
  r.runs = &runs;
  r.width = 80;
  auto& t = TextEngine::shared().layout(r);
  EXPECT_LE(t.size.width, 80);
  EXPECT_GT(lineStarts(t).size(), 1u);
}

}  // namespace
}  // namespace quarro::platform::ui
