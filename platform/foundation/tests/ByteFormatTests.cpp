// Each byte and disk-size style at its unit boundaries.
#include <cstdint>

#include <gtest/gtest.h>

#include "quarro/platform/foundation/ByteFormat.hpp"

namespace quarro::platform::foundation {
namespace {

// The unit follows from the byte count before rounding, which is why 999,600,000 shows as "1000
// MB" and one byte under the binary gigabyte as "1024 MB". Small, zero and negative counts show as
// "1 MB".
TEST(ByteFormat, FormatsEachStyleAtItsBoundaries) {
  struct Case {
    ByteStyle style;
    std::int64_t bytes;
    const char* text;
  };
  // Decimal gigabytes drop a zero decimal, so 1.96 rounds to "2 GB", while binary ones keep it
  // below ten, as in "1.0 GB". From exactly ten binary gigabytes the decimal goes: one byte less
  // still gives "10.0 GB", and 10.5 gives "11 GB".
  const Case cases[] = {
      {ByteStyle::decimal, -5, "1 MB"},
      {ByteStyle::decimal, 1, "1 MB"},
      {ByteStyle::decimal, 1'499'999, "1 MB"},
      {ByteStyle::decimal, 1'500'000, "2 MB"},
      {ByteStyle::decimal, 512'000'000, "512 MB"},
      {ByteStyle::decimal, 999'600'000, "1000 MB"},
      {ByteStyle::decimal, 1'000'000'000, "1 GB"},
      {ByteStyle::decimal, 1'500'000'000, "1.5 GB"},
      {ByteStyle::decimal, 1'960'000'000, "2 GB"},
      {ByteStyle::decimal, 12'340'000'000, "12.3 GB"},
      {ByteStyle::decimal, INT64_MAX, "9223372036.9 GB"},
      {ByteStyle::binary, -5, "1 MB"},
      {ByteStyle::binary, 0, "1 MB"},
      {ByteStyle::binary, 1'572'864, "2 MB"},
      {ByteStyle::binary, 1'073'741'823, "1024 MB"},
      {ByteStyle::binary, 1'073'741'824, "1.0 GB"},
      {ByteStyle::binary, 1'610'612'736, "1.5 GB"},
      {ByteStyle::binary, 10'737'418'239, "10.0 GB"},
      {ByteStyle::binary, 10'737'418'240, "10 GB"},
      {ByteStyle::binary, 11'274'289'152, "11 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatBytes(c.bytes, c.style), c.text) << c.bytes;
}

// The exact style moves to terabytes only for whole multiples of 1024, so 1536 stays in gigabytes,
// while the floored style drops the remainder and shows "1 TB". Zero and negative sizes stay in
// gigabytes in both.
TEST(ByteFormat, ShowsDiskSizesInGigabytesOrTerabytes) {
  struct Case {
    std::int64_t gigabytes;
    const char* exact;
    const char* floored;
  };
  const Case cases[] = {
      {0, "0 GB", "0 GB"},
      {1023, "1023 GB", "1023 GB"},
      {1024, "1 TB", "1 TB"},
      {1536, "1536 GB", "1 TB"},
      {2048, "2 TB", "2 TB"},
      {2049, "2049 GB", "2 TB"},
      {-1024, "-1024 GB", "-1024 GB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatGigabytes(c.gigabytes, GigabyteStyle::exactTerabytes), c.exact) << c.gigabytes;
    EXPECT_EQ(formatGigabytes(c.gigabytes, GigabyteStyle::flooredTerabytes), c.floored) << c.gigabytes;
  }
}

}  // namespace
}  // namespace quarro::platform::foundation
