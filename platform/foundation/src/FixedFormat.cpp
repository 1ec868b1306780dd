/*
 * Formats dates and numbers through ICU with one fixed locale, so the user's settings have no
 * influence. Both date functions choose a time zone and hand it over to a shared helper, which
 * owns it from then on. ICU reports errors through a status value; here they end as an empty
 * string or as no value.
 */
#include "quarro/platform/foundation/FixedFormat.hpp"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>

namespace quarro::platform::foundation {

namespace {

const icu::Locale& posix() {
  static const icu::Locale locale("en_US_POSIX");
  return locale;
}

icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

// Takes ownership of `zone` straight away, so it is also freed when the formatter cannot be built.
std::optional<std::string> format(std::chrono::system_clock::time_point time, std::string_view pattern,
                                  icu::TimeZone* zone) {
  std::unique_ptr<icu::TimeZone> owned(zone);
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat formatter(unicode(pattern), posix(), status);
  if (U_FAILURE(status)) return std::nullopt;
  // The formatter deletes the zone it adopts, so the pointer must be released to it.
  formatter.adoptTimeZone(owned.release());
  // UDate counts milliseconds, so finer parts of the time are dropped.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  icu::UnicodeString out;
  formatter.format(static_cast<UDate>(ms), out);
  std::string text;
  out.toUTF8String(text);
  return text;
}

}  // namespace

std::string FixedFormat::utcDate(std::chrono::system_clock::time_point time, std::string_view pattern) {
  // ICU owns the shared GMT object, so a clone is given away.
  return format(time, pattern, icu::TimeZone::getGMT()->clone()).value_or(std::string());
}

std::optional<std::string> FixedFormat::date(std::chrono::system_clock::time_point time,
                                             std::string_view pattern, std::string_view zone) {
  std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(unicode(zone)));
  // For a name it does not know, ICU returns a special unknown zone that behaves like GMT, not
  // null. Without this comparison a misspelt zone would yield a plausible but wrong time.
  if (!tz || *tz == icu::TimeZone::getUnknown()) return std::nullopt;
  return format(time, pattern, tz.release());
}

std::string FixedFormat::decimal(double value, int fractionDigits, bool grouped) {
  using namespace icu::number;
  UErrorCode status = U_ZERO_ERROR;
  // Half-up must be set because ICU rounds halves to even by default, turning 2.5 into "2". A
  // negative digit count is treated as zero.
  auto formatter = NumberFormatter::withLocale(posix())
                       .precision(Precision::fixedFraction(std::max(0, fractionDigits)))
                       .roundingMode(UNUM_ROUND_HALFUP)
                       .grouping(grouped ? UNUM_GROUPING_ON_ALIGNED : UNUM_GROUPING_OFF);
  auto out = formatter.formatDouble(value, status).toString(status);
  std::string text;
  if (U_SUCCESS(status)) out.toUTF8String(text);
  return text;
}

}  // namespace quarro::platform::foundation
