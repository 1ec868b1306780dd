// RFC 3339 times as the tool and the app read them. A time either reader accepts must come back the same
// through the matching writer.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "FuzzTarget.hpp"
#include "quarro/platform/foundation/Iso8601.hpp"
#include "support/TimeFormat.hpp"

using quarro::platform::foundation::FractionalSeconds;
using quarro::platform::foundation::Iso8601;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto t = quarro::cli::parseRfc3339(text)) {
    const auto again = quarro::cli::parseRfc3339(quarro::cli::formatRfc3339(*t));
    if (!again || *again != *t) std::abort();
    (void)quarro::cli::localMinute(std::string(text));
  }
  for (FractionalSeconds form : {FractionalSeconds::none, FractionalSeconds::required}) {
    const auto date = Iso8601::parse(text, form);
    if (!date) continue;
    const auto again = Iso8601::parse(Iso8601::format(*date, form), form);
    const auto expected = std::chrono::floor<std::chrono::milliseconds>(*date);
    if (!again || std::chrono::floor<std::chrono::milliseconds>(*again) != expected) std::abort();
  }
  (void)Iso8601::parseAny(text);
  return 0;
}
