// The output writers: quoting, durations, table alignment and JSON text.
#include <gtest/gtest.h>

#include "support/Output.hpp"

namespace quarro::cli {
namespace {

TEST(Quote, EscapesWhatATerminalWouldMisread) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"Login", "\"Login\""},
      {"", "\"\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nbreak\ttab\r", "\"line\\nbreak\\ttab\\r\""},
      {std::string("nul\0x", 5), "\"nul\\x00x\""},
      {"\x1b[31m", "\"\\x1b[31m\""},
      {"café ☕", "\"café ☕\""},
      {"\xff", "\"\\xff\""},
      {"\u2028", "\"\\u2028\""},
      {"\u0085", "\"\\u0085\""},
      {"\u202e", "\"\\u202e\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.in;
}

// The two forms differ over newline and tab: a name has them escaped, prose keeps them as layout.
// A carriage return is escaped in both.
TEST(Shown, EscapesWhatCouldMoveTheTerminal) {
  struct Case {
    std::string in, name, prose;
  } cases[] = {
      {"Lab café", "Lab café", "Lab café"},
      {"a\nb\tc\r", "a\\nb\\tc\\r", "a\nb\tc\\r"},
      {"\x1b[2J\x07\x7f", "\\x1b[2J\\a\\x7f", "\\x1b[2J\\a\\x7f"},
      {"\u009b31m", "\\u009b31m", "\\u009b31m"},
      {"abc\u202e\u2066", "abc\\u202e\\u2066", "abc\\u202e\\u2066"},
      {"\xff\xfe", "\\xff\\xfe", "\\xff\\xfe"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(c.in), c.name) << c.in;
    EXPECT_EQ(shownProse(c.in), c.prose) << c.in;
  }
  TabWriter table;
  table.write("\x1b[31mred\tx\n");
  EXPECT_EQ(table.render(), "\\x1b[31mred  x\n");
}

TEST(DurationText, WritesHoursMinutesSeconds) {
  using std::chrono::milliseconds;
  // A zero unit is dropped in front but kept inside, so 3,600,000 ms is `1h0m0s`. Trailing zeros
  // of a fraction go: 1,050 ms is `1.05s`.
  struct Case {
    long long ms;
    std::string want;
  } cases[] = {{480'000, "8m0s"}, {0, "0s"},          {45'000, "45s"},       {3'723'000, "1h2m3s"},
               {1'500, "1.5s"},   {250, "250ms"},     {3'600'000, "1h0m0s"}, {1'050, "1.05s"},
               {1'005, "1.005s"}, {61'050, "1m1.05s"}};
  for (const auto& c : cases) EXPECT_EQ(durationText(milliseconds(c.ms)), c.want) << c.ms;
}

// Width counts characters, not bytes: "—" takes three bytes but fills one place. ORG is therefore
// 13 + 2 = 15 wide.
TEST(TabWriter, PadsEachColumnToItsWidestCellPlusTwo) {
  TabWriter t;
  t.write("NAME\tORG\tSTATUS\n");
  t.write("lab\t—\trunning\n");
  t.write("a-much-longer-name\tAcme (member)\tpaused\n");
  EXPECT_EQ(t.render(),
            "NAME                ORG            STATUS\n"
            "lab                 —              running\n"
            "a-much-longer-name  Acme (member)  paused\n");
}

TEST(TabWriter, LastCellIsNeverPadded) {
  TabWriter t;
  t.write("x\tshort\n");
  t.write("yy\ta longer last cell\n");
  EXPECT_EQ(t.render(), "x   short\nyy  a longer last cell\n");
}

TEST(JsonText, CompactSortedAndEscaped) {
  nlohmann::json j = {{"z", 1}, {"a", "<b>&</b>"}, {"m", {1.0, 2.5, true, nullptr}}, {"line", "\u2028\n"}};
  EXPECT_EQ(jsonText(j),
            R"({"a":"\u003cb\u003e\u0026\u003c/b\u003e","line":"\u2028\n","m":[1,2.5,true,null],"z":1})");
}

// The lone `\xff` must come out as U+FFFD, since nlohmann's default dump throws on invalid UTF-8.
TEST(JsonText, RecordsKeepTheirOrderAndBadUtf8BecomesReplacement) {
  nlohmann::ordered_json j;
  j["name"] = "cli_command";
  j["params"] = nlohmann::ordered_json::object();
  j["at_ms"] = 5;
  EXPECT_EQ(jsonText(j), R"({"name":"cli_command","params":{},"at_ms":5})");
  EXPECT_EQ(jsonText(nlohmann::json(std::string("a\xff"))), "\"a\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace quarro::cli
