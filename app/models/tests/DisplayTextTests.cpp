// Display texts: money, byte counts and storage sizes, whatever the process locale.
#include <gtest/gtest.h>

#include <locale>

#include "models/Bytes.hpp"
#include "models/Money.hpp"

namespace quarro::app {
namespace {

// A process locale with "," as decimal point and "." for grouping, as in much of Europe.
struct CommaDecimal : std::numpunct<char> {
  // Numbers printed under this locale would show "0,12", so any text with a point proves the code
  // ignored it.
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // The grouping string holds the byte value 3, not the character "3": digits are grouped in
  // threes. Locale-aware formatting would turn 1234567.89 into "1.234.567,89".
  std::string do_grouping() const override { return "\3"; }
};

class FormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The new locale owns the facet and deletes it. The previous global locale is kept so that
    // TearDown can put it back for the other tests of this process.
    saved_ = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  }
  void TearDown() override { std::locale::global(saved_); }
  std::locale saved_;
};

TEST_F(FormatTest, Money) {
  struct Rate {
    double dollars;
    const char* text;
  };
  // A rate has at least two decimals and keeps a third when it is needed: 0.125 stays "$0.125",
  // while 2 becomes "$2.00".
  for (auto [d, t] : {Rate{0.12, "$0.12"}, Rate{0.125, "$0.125"}, Rate{2, "$2.00"}, Rate{-0.5, "-$0.50"}})
    EXPECT_EQ(Money::rate(d), t) << d;
  struct Cents {
    std::int64_t cents;
    const char* text;
  };
  for (auto [c, t] :
       {Cents{12345, "$123.45"}, Cents{0, "$0.00"}, Cents{-250, "-$2.50"}, Cents{123456789, "$1234567.89"}})
    EXPECT_EQ(Money::billing(c), t) << c;
  // Unlike billing, format drops zero cents, and its minus follows the dollar sign: -150 is
  // "$-1.50" here, and -250 is "-$2.50" there.
  for (auto [c, t] :
       {Cents{1200, "$12"}, Cents{1250, "$12.50"}, Cents{0, "$0"}, Cents{-150, "$-1.50"}, Cents{-200, "$-2"}})
    EXPECT_EQ(Money::format(c), t) << c;
}

TEST_F(FormatTest, BytesAndStorage) {
  struct Case {
    std::int64_t bytes;
    const char* text;
  };
  // The cases sit on the unit borders. Nothing shows below 1 MB, even zero or a negative count.
  // One byte under 1 GB is still "1024 MB". One decimal is shown below 10 GB, so one byte less
  // than that reads "10.0 GB", and from there on whole numbers: 10.5 GB gives "11 GB".
  for (auto [b, t] : {Case{0, "1 MB"}, Case{1, "1 MB"}, Case{1572864, "2 MB"}, Case{1073741823, "1024 MB"},
                      Case{1073741824, "1.0 GB"}, Case{10737418239, "10.0 GB"}, Case{10737418240, "10 GB"},
                      Case{11274289152, "11 GB"}, Case{-5, "1 MB"}})
    EXPECT_EQ(Bytes::gigabytes(b), t) << b;
  // Terabytes are cut down to whole ones: 1536 GB is 1.5 TB and shows "1 TB".
  for (auto [g, t] : {Case{1023, "1023 GB"}, Case{1024, "1 TB"}, Case{1536, "1 TB"}, Case{2048, "2 TB"}})
    EXPECT_EQ(storageSizeLabel(g), t) << g;
}

}  // namespace
}  // namespace quarro::app
