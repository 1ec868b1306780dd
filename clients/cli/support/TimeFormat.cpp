// RFC 3339 reading and writing on std::chrono.
#include "support/TimeFormat.hpp"

#include <cctype>
#include <cstdio>
#include <ctime>

#include <fmt/format.h>

#include "quarro/platform/foundation/Iso8601.hpp"

namespace quarro::cli {

// Converts between clock time points and RFC 3339 text, and shortens such text to a local minute
// for display. Writing splits the time into whole seconds and a fraction; reading is left to the
// shared parser, whose nullopt makes localMinute return its input.
std::string formatRfc3339(SysTime t) {
  using namespace std::chrono;
  auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  auto secs = ns / 1'000'000'000;
  auto frac = ns % 1'000'000'000;
  // Division truncates toward zero, so times before 1970 need a borrow: -500'000'000 ns becomes
  // second -1 with fraction 500'000'000, written 1969-12-31T23:59:59.5Z.
  if (frac < 0) {
    frac += 1'000'000'000;
    --secs;
  }
  sys_days day = floor<days>(sys_seconds(seconds(secs)));
  year_month_day ymd(day);
  auto tod = seconds(secs) - duration_cast<seconds>(day.time_since_epoch());
  hh_mm_ss<seconds> hms(tod);
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                hms.hours().count(), hms.minutes().count(), hms.seconds().count());
  if (frac != 0) {
    // Padding to nine digits keeps the leading zeros: 50'000'000 ns is "050000000" and ends as
    // ".05". The nonzero check above guarantees a digit that stops the trimming.
    std::string f = fmt::format("{:09d}", frac);
    while (f.back() == '0') f.pop_back();
    out += "." + f;
  }
  return out + "Z";
}

std::optional<SysTime> parseRfc3339(std::string_view s) {
  // The shared reader saturates at the clock's range instead of wrapping a far year around.
  return platform::foundation::Iso8601::parseAny(s);
}

std::string localMinute(const std::string& rfc3339) {
  auto t = parseRfc3339(rfc3339);
  if (!t) return rfc3339;
  std::time_t secs = std::chrono::system_clock::to_time_t(*t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

}  // namespace quarro::cli
