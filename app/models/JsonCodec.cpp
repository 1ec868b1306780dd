// Parsing of answers and writing of request bodies.
#include "models/JsonCodec.hpp"

namespace quarro::app::json {
namespace {

// Whether no array or object lies deeper than the limit; brackets inside strings do not count.
bool nestingWithin(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace

Json parse(std::string_view body) {
  if (!nestingWithin(body, kMaxNesting)) return Json(Json::value_t::discarded);
  return Json::parse(body, nullptr, /*allow_exceptions=*/false);
}

std::expected<std::string, EncodeError> write(const Json& value) {
  try {
    return value.dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception& e) {
    return std::unexpected(EncodeError{e.what()});
  }
}

}  // namespace quarro::app::json
