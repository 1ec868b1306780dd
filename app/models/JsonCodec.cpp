// Writing of request bodies.
#include "models/JsonCodec.hpp"

namespace quarro::app::json {

std::expected<std::string, EncodeError> write(const Json& value) {
  try {
    return value.dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception& e) {
    return std::unexpected(EncodeError{e.what()});
  }
}

}  // namespace quarro::app::json
