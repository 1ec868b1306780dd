/*
 * Checks the three steps that make sense of a tunnel tool's output: cutting chunks into lines,
 * reading a line as an event, and keeping the end of the stream for an error text. Chunks may
 * split a line or a UTF-8 character anywhere, so LineReader and TailBuffer hold unfinished bytes
 * between calls. TunnelEvent::parse and TailBuffer::lastLine are static and work on text that is
 * already whole.
 */
#include "apps/TunnelOutput.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarro::app {
namespace {

using Lines = std::vector<std::string>;

// Only a line feed ends a line, so a carriage return before it stays in the result.
TEST(LineReader, KeepsPartialLinesForTheNextChunk) {
  LineReader r;
  EXPECT_EQ(r.feed(R"({"event":"inst)"), Lines{});
  EXPECT_EQ(r.feed("alling\"}\n{\"event\":\"ready\"}\r\n{\"event\":\"op"),
            (Lines{R"({"event":"installing"})", "{\"event\":\"ready\"}\r"}));
  EXPECT_EQ(r.feed("en\"}"), Lines{});  // no line feed, no line
  EXPECT_EQ(r.feed("\n\n"), (Lines{R"({"event":"open"})", ""}));
  EXPECT_EQ(r.feed("caf\xC3"), Lines{});
  // The held C3 joins A9 to make é, while FF can't occur in UTF-8 and becomes a replacement
  // character.
  EXPECT_EQ(r.feed("\xA9 \xFF\n"), Lines{"caf\u00e9 \uFFFD"});
}

// The third member is set only if "installing" is text. It then takes the name when the line has
// one, even an empty one, and otherwise the id. Other fields of the wrong type count as absent,
// but a missing or non-text "event" rejects the line.
TEST(TunnelEvent, ReadsOnlyObjectLinesWithATextEvent) {
  struct Case {
    std::string line;
    std::optional<TunnelEvent> event;
  };
  const Case cases[] = {
      {" \t{\"event\":\"starting\",\"name\":\"Blender\",\"port\":0}", TunnelEvent{"starting", "Blender"}},
      {R"({"event":"installing","name":"","installing":"blender","download":"1.2 GB"})",
       TunnelEvent{"installing", "", std::string(""), "1.2 GB"}},
      {R"({"event":"installing","installing":"blender"})",
       TunnelEvent{"installing", "", std::string("blender")}},
      {R"({"event":"installing","name":"Blender","installing":true})", TunnelEvent{"installing", "Blender"}},
      {R"({"event":"open","url":"http://localhost:8081/","local_port":8081,"name":7})",
       TunnelEvent{"open", "", std::nullopt, "", "http://localhost:8081/"}},
      {R"({"event":"error","error":"no such app","code":3})",
       TunnelEvent{"error", "", std::nullopt, "", "", "no such app"}},
      {R"([{"event":"open"}])", std::nullopt},
      {"quarro: starting Blender\u2026", std::nullopt},
      {"", std::nullopt},
      {R"({"name":"Blender"})", std::nullopt},
      {R"({"event":1})", std::nullopt},
      {R"({"event":"open")", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(TunnelEvent::parse(c.line), c.event) << c.line;
}

TEST(TailBuffer, KeepsTheLastCharactersAndJoinsCharactersSplitBetweenChunks) {
  TailBuffer tail;
  tail.append("caf\xC3");
  tail.append("\xA9\n");
  EXPECT_EQ(tail.text(), "caf\u00e9\n");
  tail.append("\xFF");
  EXPECT_EQ(tail.text(), "caf\u00e9\n\uFFFD");

  TailBuffer big;
  std::string emoji;
  for (int i = 0; i < 5000; ++i) emoji += "\U0001F600";
  big.append(emoji);
  big.append("\xE2\x82");  // the start of a euro sign, then the stream ends
  big.append("");
  const std::string text = big.text();
  EXPECT_TRUE(text.ends_with("\U0001F600\uFFFD\uFFFD"));
  // 5000 emoji and two stray bytes make 5002 characters. The last 4096 are 4094 emoji of 4 bytes
  // and two replacement characters of 3 bytes, 16382 bytes in all.
  EXPECT_EQ(text.size(), 4094u * 4 + 6);  // 4096 characters, not bytes
}

// Blank lines at the end are passed over, the chosen line is trimmed, and one "quarro: " prefix is
// removed, space included. Unicode line separators, vertical tabs and form feeds also end a line.
TEST(TailBuffer, LastLineIsTheToolsErrorLine) {
  struct Case {
    std::string text;
    std::optional<std::string> line;
  };
  const Case cases[] = {
      {"quarro: starting Blender\u2026\nquarro: the machine is not running\n", "the machine is not running"},
      {"one\r\ntwo \t\r\n \n", "two"},
      {"one\u2028two\u2029three\u0085  ", "three"},
      {"a\vb\fc", "c"},
      {"quarro: quarro: twice", "quarro: twice"},
      {"quarro:no space", "quarro:no space"},
      {"\n \t\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(TailBuffer::lastLine(c.text), c.line) << c.text;
}

}  // namespace
}  // namespace quarro::app
