// What a record header needs to say it reads and writes JSON: the value type, declared only, and
// the result of a read. The field tables and the reading machinery are in JsonCodec.hpp, which only
// source files include.
#pragma once

#include <expected>

#include <nlohmann/json_fwd.hpp>

#include "models/DecodeError.hpp"

namespace quarro::app::json {

using Json = nlohmann::json;

template <class T>
using Decoded = std::expected<T, DecodeError>;

}  // namespace quarro::app::json
