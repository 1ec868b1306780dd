// A strict reader and writer of the internet date-time form: full date, "T", time, and "Z" or a "+HH:MM"
// offset.
#include "quarro/platform/foundation/Iso8601.hpp"

#include <cstdio>
#include <ctime>

namespace quarro::platform::foundation {

namespace {

using namespace std::chrono;

// Reads exactly `count` decimal digits.
class Cursor {
 public:
  // Only a view is kept, so the text must outlive the cursor.
  explicit Cursor(std::string_view text) : text_(text) {}

  // A failed read may already have moved past some digits and left a partial number in `value`.
  // That is fine for parse, which gives up at the first failure and never rewinds.
  bool digits(int count, int& value) {
    value = 0;
    for (int i = 0; i < count; ++i) {
      if (pos_ >= text_.size() || text_[pos_] < '0' || text_[pos_] > '9') return false;
      value = value * 10 + (text_[pos_++] - '0');
    }
    return true;
  }
  // Moves only on a match, so a failed try can be followed by another at the same place. letter
  // and the sign test in parse depend on this.
  bool literal(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  // Either letter case, as the internet date-time grammar allows.
  bool letter(char upper) { return literal(upper) || literal(static_cast<char>(upper - 'A' + 'a')); }
  bool peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  bool peekDigit() const { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; }
  // Has no bounds check, so call it only after a peek has found a character.
  char next() { return text_[pos_++]; }
  bool atEnd() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<Date> Iso8601::parse(std::string_view text, FractionalSeconds fraction) {
  Cursor in(text);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (!in.digits(4, y) || !in.literal('-') || !in.digits(2, mo) || !in.literal('-') || !in.digits(2, d)) {
    return std::nullopt;
  }
  if (!in.letter('T')) return std::nullopt;
  if (!in.digits(2, h) || !in.literal(':') || !in.digits(2, mi) || !in.literal(':') || !in.digits(2, s)) {
    return std::nullopt;
  }
  nanoseconds subsecond{0};
  if (in.literal('.')) {
    // A point must have at least one digit after it, so "10:00:00.Z" is refused in either mode.
    if (fraction == FractionalSeconds::none || !in.peekDigit()) return std::nullopt;
    long long nanos = 0;
    int kept = 0;
    while (in.peekDigit()) {
      int digit = in.next() - '0';
      // Digits past the ninth are read but dropped. The fraction is therefore cut, not rounded,
      // and a long one cannot overflow `nanos`.
      if (kept < 9) {
        nanos = nanos * 10 + digit;
        ++kept;
      }
    }
    // Scales a short fraction up to nanoseconds: ".25" leaves 25 with two digits kept, and seven
    // more tens make 250,000,000.
    for (; kept < 9; ++kept) nanos *= 10;
    subsecond = nanoseconds{nanos};
  } else if (fraction == FractionalSeconds::required) {
    return std::nullopt;
  }
  minutes offset{0};
  // "Z" leaves the offset at zero; anything else must be a sign followed by hours and minutes.
  if (!in.letter('Z')) {
    int sign = in.literal('+') ? 1 : in.literal('-') ? -1 : 0;
    int oh = 0, om = 0;
    if (sign == 0 || !in.digits(2, oh) || !in.literal(':') || !in.digits(2, om)) return std::nullopt;
    if (oh > 23 || om > 59) return std::nullopt;
    // The sign covers hours and minutes alike, so "-05:30" is -330 minutes. The offset is
    // subtracted below to reach UTC: 12:00 at +02:00 becomes 10:00.
    offset = sign * (hours{oh} + minutes{om});
  }
  if (!in.atEnd()) return std::nullopt;

  year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // digits checks only the shape, so ranges are checked here. ok() refuses days such as 30
  // February, and a leap second written as 60 is refused too.
  if (!date.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  // Whole seconds first: years 0 to 9999 fit, while the clock's nanosecond ticks only span about 1678 to
  // 2262. A date beyond that span saturates rather than wrapping to a wrong date.
  const auto whole = sys_days{date} + hours{h} + minutes{mi} + seconds{s} - offset;
  // The margin of one second at each end leaves room for the cast to nanoseconds and for the
  // fraction added after it, so neither can overflow.
  const auto latest = time_point_cast<seconds>(Date::max()) - seconds{1};
  const auto earliest = time_point_cast<seconds>(Date::min()) + seconds{1};
  if (whole >= latest) return Date::max();
  if (whole <= earliest) return Date::min();
  return time_point_cast<Date::duration>(whole) + duration_cast<Date::duration>(subsecond);
}

std::optional<Date> Iso8601::parseAny(std::string_view text) {
  // The two modes exclude each other: one insists on a fraction and the other refuses it. At most
  // one of them can accept a given text, so their order does not affect the result.
  if (auto date = parse(text, FractionalSeconds::required)) return date;
  return parse(text, FractionalSeconds::none);
}

std::string Iso8601::format(Date date, FractionalSeconds fraction, minutes utcOffset) {
  // Whole seconds and the rest apart: the nanosecond clock cannot hold the day a date near its ends
  // falls on, nor that date moved by an offset.
  const auto ticks = duration_cast<nanoseconds>(date.time_since_epoch()).count();
  long long rest = ticks % 1'000'000'000;
  long long whole = ticks / 1'000'000'000;
  // Division truncates toward zero, so a moment before 1970 leaves a negative rest. Borrowing a
  // second makes it positive: -1,500,000,000 ticks give -1 and -500,000,000, which become -2 and
  // 500,000,000.
  if (rest < 0) {
    rest += 1'000'000'000;
    --whole;
  }
  // The offset is added here to get the wall clock, the reverse of parse, which subtracts it.
  const sys_seconds local = sys_seconds{seconds{whole}} + utcOffset;
  // floor, unlike a plain cast, picks the earlier day for times before 1970, so the time of day
  // that remains is never negative.
  const auto day = floor<days>(local);
  year_month_day ymd{day};
  hh_mm_ss clock{local - day};
  // Cut to milliseconds, not rounded: 999,999,999 ns prints as .999 and never has to carry into
  // the seconds. Finer digits are lost when the text is parsed again.
  const int millis = static_cast<int>(rest / 1'000'000);

  char buffer[48];
  int n = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                        static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                        static_cast<int>(clock.seconds().count()));
  std::string text(buffer, static_cast<std::size_t>(n));
  if (fraction == FractionalSeconds::required) {
    std::snprintf(buffer, sizeof buffer, ".%03d", millis);
    text += buffer;
  }
  if (utcOffset == minutes{0}) {
    text += 'Z';
  } else {
    // The sign is printed on its own, so the division needs a positive count: -330 becomes 330,
    // then 5 and 30, printed as "-05:30".
    auto magnitude = utcOffset < minutes{0} ? -utcOffset : utcOffset;
    std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", utcOffset < minutes{0} ? '-' : '+',
                  static_cast<int>(magnitude.count() / 60), static_cast<int>(magnitude.count() % 60));
    text += buffer;
  }
  return text;
}

// Gives the offset in force at that date, not today's, so summer time is taken into account. The
// result is positive east of UTC, as format expects, and falls back to zero when the time cannot
// be converted.
minutes Iso8601::localUtcOffset(Date date) {
  std::time_t t = system_clock::to_time_t(date);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return minutes{0};
  return duration_cast<minutes>(seconds{local.tm_gmtoff});
}

}  // namespace quarro::platform::foundation
