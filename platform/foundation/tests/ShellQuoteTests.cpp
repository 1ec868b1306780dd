// Shell words: quoted as given, and read back by a real shell as the same text.
#include "quarro/platform/foundation/ShellQuote.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace quarro::platform::foundation {
namespace {

TEST(ShellQuote, QuotesEveryTextInSingleQuotes) {
  struct Case {
    const char* text;
    const char* quoted;
  };
  // Nothing can be escaped inside single quotes, so each quote in the text closes the word, adds
  // \' and opens it again: it's becomes 'it'\''s'. Everything else, "$" and backquotes included,
  // stays as written.
  for (const auto& c : {Case{"", "''"}, Case{"plain", "'plain'"}, Case{"it's", "'it'\\''s'"},
                        Case{"''", "''\\'''\\'''"}, Case{"$HOME `id`", "'$HOME `id`'"}}) {
    EXPECT_EQ(shellQuote(c.text), c.quoted) << c.text;
  }
}

TEST(ShellQuote, AShellReadsTheWordBackAsTheText) {
  for (const char* text :
       {"", "plain", "two words", "it's", "''", "$HOME `id` $(id) \\n", "a\nb\tc", "*?[x]"}) {
    // With %s the text is printed without a newline and its backslashes are not interpreted, so
    // the output is the word just as the shell read it.
    const std::string command = "printf %s " + shellQuote(text);
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[256];
    // The buffer is not terminated, so only the n bytes just read are appended; a read of 0 ends
    // the loop.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    // Closing waits for the shell, and a zero status shows that it accepted the command.
    EXPECT_EQ(::pclose(pipe), 0) << text;
    EXPECT_EQ(out, text);
  }
}

}  // namespace
}  // namespace quarro::platform::foundation
