// Reads and writes records as JSON objects from a table of their fields, one entry per key.
// A field is required, may be absent (std::optional) or takes a default; a present value of the
// wrong JSON type fails the record and everything that holds it.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/JsonValue.hpp"

namespace quarro::app::json {

// A record's source file describes its fields with a tuple of these and reads and writes the record
// with decodeRecord and encodeRecord; the header declares only fromJson and toJson.
template <class R, class T>
struct Required {
  const char* key;
  T R::*member;
};
template <class R, class T>
struct Optional {
  const char* key;
  std::optional<T> R::*member;
};
template <class R, class T>
struct Defaulted {
  const char* key;
  T R::*member;
  std::function<T()> fallback;
};

// A field read and written by functions of its own; the reader sees nullptr for a missing or null key.
template <class R, class T>
struct Custom {
  const char* key;
  T R::*member;
  std::function<Decoded<T>(const Json*)> read;
  std::function<std::optional<Json>(const T&)> write;  // nullopt leaves the key out
};

template <class R, class T>
Required<R, T> required(const char* key, T R::*member) {
  return {key, member};
}
template <class R, class T>
Optional<R, T> optional(const char* key, std::optional<T> R::*member) {
  return {key, member};
}
template <class R, class T, class D>
Defaulted<R, T> defaulted(const char* key, T R::*member, D value) {
  return {key, member, [v = T(std::move(value))] { return v; }};
}
template <class R, class T>
Defaulted<R, T> defaultedBy(const char* key, T R::*member, std::function<T()> make) {
  return {key, member, std::move(make)};
}

// A value type with its own reading and writing (enumerations with text values, say).
template <class T>
concept CustomValue = requires(const Json& j, const T& t) {
  { T::fromJson(j) } -> std::same_as<Decoded<T>>;
  { t.toJson() } -> std::same_as<Json>;
};

// A record private to one source file may carry its table itself, as a static fields().
template <class T>
concept LocalRecord = requires {
  T::fields();
};

template <class R, class Fields>
Decoded<R> decodeRecord(const Json& j, const Fields& fields);
template <class R, class Fields>
Json encodeRecord(const R& r, const Fields& fields);

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class T>
struct IsMap<std::map<std::string, T>> : std::true_type {};

inline DecodeError typeMismatch(std::string_view what) {
  return DecodeError{"expected " + std::string(what)};
}
inline DecodeError atKey(std::string_view key, DecodeError inner) {
  return DecodeError{"\"" + std::string(key) + "\": " + inner.message};
}

template <class T>
Decoded<T> decodeValue(const Json& j);
template <class T>
Json encodeValue(const T& value);

// A whole number that fits 64 signed bits; 3.0 counts, 3.5 and 2^63 do not.
inline std::optional<std::int64_t> wholeNumber(const Json& j) {
  if (j.is_number_integer() && !j.is_number_unsigned()) return j.get<std::int64_t>();
  if (j.is_number_unsigned()) {
    auto u = j.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (j.is_number_float()) {
    double d = j.get<double>();
    if (d != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
    auto i = static_cast<std::int64_t>(d);
    if (static_cast<double>(i) != d) return std::nullopt;
    return i;
  }
  return std::nullopt;
}

template <class T>
Decoded<T> decodeValue(const Json& j) {
  if constexpr (std::same_as<T, std::string>) {
    if (!j.is_string()) return std::unexpected(typeMismatch("text"));
    return j.get<std::string>();
  } else if constexpr (std::same_as<T, bool>) {
    if (!j.is_boolean()) return std::unexpected(typeMismatch("a boolean"));
    return j.get<bool>();
  } else if constexpr (std::same_as<T, std::int64_t>) {
    auto n = wholeNumber(j);
    if (!n) return std::unexpected(typeMismatch("a whole number"));
    return *n;
  } else if constexpr (std::same_as<T, double>) {
    if (!j.is_number()) return std::unexpected(typeMismatch("a number"));
    return j.get<double>();
  } else if constexpr (std::same_as<T, Json>) {
    return j;
  } else if constexpr (IsVector<T>::value) {
    if (!j.is_array()) return std::unexpected(typeMismatch("an array"));
    T out;
    out.reserve(j.size());
    std::size_t index = 0;
    for (const auto& element : j) {
      auto v = decodeValue<typename T::value_type>(element);
      if (!v) return std::unexpected(DecodeError{"[" + std::to_string(index) + "]: " + v.error().message});
      out.push_back(std::move(*v));
      ++index;
    }
    return out;
  } else if constexpr (IsMap<T>::value) {
    if (!j.is_object()) return std::unexpected(typeMismatch("an object"));
    T out;
    for (const auto& [key, element] : j.items()) {
      auto v = decodeValue<typename T::mapped_type>(element);
      if (!v) return std::unexpected(atKey(key, v.error()));
      out.emplace(key, std::move(*v));
    }
    return out;
  } else if constexpr (LocalRecord<T>) {
    return decodeRecord<T>(j, T::fields());
  } else {
    static_assert(CustomValue<T>, "no JSON reading for this type");
    return T::fromJson(j);
  }
}

template <class T>
Json encodeValue(const T& value) {
  if constexpr (std::same_as<T, std::string> || std::same_as<T, bool> || std::same_as<T, std::int64_t> ||
                std::same_as<T, double> || std::same_as<T, Json>) {
    return Json(value);
  } else if constexpr (IsVector<T>::value) {
    Json out = Json::array();
    for (const auto& element : value) out.push_back(encodeValue(element));
    return out;
  } else if constexpr (IsMap<T>::value) {
    Json out = Json::object();
    for (const auto& [key, element] : value) out[key] = encodeValue(element);
    return out;
  } else if constexpr (LocalRecord<T>) {
    return encodeRecord(value, T::fields());
  } else {
    static_assert(CustomValue<T>, "no JSON writing for this type");
    return value.toJson();
  }
}

// A key that is missing or holds null.
inline const Json* present(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

// Decodes a present value into the member; a failure names the key.
template <class T, class M>
std::optional<DecodeError> assignDecoded(const char* key, const Json& v, M& member) {
  auto d = decodeValue<T>(v);
  if (!d) return atKey(key, d.error());
  member = std::move(*d);
  return std::nullopt;
}

template <class R, class T>
std::optional<DecodeError> readField(const Json& object, R& r, const Required<R, T>& f) {
  const Json* v = present(object, f.key);
  if (!v) return DecodeError{"\"" + std::string(f.key) + "\": required key is missing"};
  return assignDecoded<T>(f.key, *v, r.*f.member);
}
template <class R, class T>
std::optional<DecodeError> readField(const Json& object, R& r, const Optional<R, T>& f) {
  const Json* v = present(object, f.key);
  if (!v) {
    r.*f.member = std::nullopt;
    return std::nullopt;
  }
  return assignDecoded<T>(f.key, *v, r.*f.member);
}
template <class R, class T>
std::optional<DecodeError> readField(const Json& object, R& r, const Defaulted<R, T>& f) {
  const Json* v = present(object, f.key);
  if (!v) {
    r.*f.member = f.fallback();
    return std::nullopt;
  }
  return assignDecoded<T>(f.key, *v, r.*f.member);
}

template <class R, class T>
std::optional<DecodeError> readField(const Json& object, R& r, const Custom<R, T>& f) {
  auto d = f.read(present(object, f.key));
  if (!d) return atKey(f.key, d.error());
  r.*f.member = std::move(*d);
  return std::nullopt;
}

template <class R, class T>
void writeField(Json& out, const R& r, const Custom<R, T>& f) {
  if (auto v = f.write(r.*f.member)) out[f.key] = std::move(*v);
}
template <class R, class T>
void writeField(Json& out, const R& r, const Required<R, T>& f) {
  out[f.key] = encodeValue(r.*f.member);
}
template <class R, class T>
void writeField(Json& out, const R& r, const Optional<R, T>& f) {
  if (r.*f.member) out[f.key] = encodeValue(*(r.*f.member));
}
template <class R, class T>
void writeField(Json& out, const R& r, const Defaulted<R, T>& f) {
  out[f.key] = encodeValue(r.*f.member);
}

template <class R>
concept HasAfterRead = requires(R& r, const Json& j) {
  R::afterRead(r, j);
};

template <class R, class Fields>
Decoded<R> decodeRecord(const Json& j, const Fields& fields) {
  if (!j.is_object()) return std::unexpected(typeMismatch("an object"));
  R r{};
  std::optional<DecodeError> failure;
  std::apply([&](const auto&... f) { ((failure ? void() : void(failure = readField(j, r, f))), ...); },
             fields);
  if (failure) return std::unexpected(std::move(*failure));
  if constexpr (HasAfterRead<R>) R::afterRead(r, j);
  return r;
}

template <class R, class Fields>
Json encodeRecord(const R& r, const Fields& fields) {
  Json out = Json::object();
  std::apply([&](const auto&... f) { (writeField(out, r, f), ...); }, fields);
  return out;
}

// Deepest nesting of arrays and objects a body may have. Copying a JSON value recurses once per
// level, so a deeper reply could exhaust the stack; no orchestrator answer comes near this.
inline constexpr std::size_t kMaxNesting = 512;

// Parses body bytes; the result is discarded when they are not JSON or nest deeper than kMaxNesting.
Json parse(std::string_view body);

// Parses body bytes and reads them as T; text that is not JSON is a decoding error.
template <class T>
Decoded<T> decode(std::string_view body) {
  Json j = parse(body);
  if (j.is_discarded()) return std::unexpected(DecodeError{"the answer is not valid JSON"});
  return decodeValue<T>(j);
}

// Writes a body compactly; text that is not valid UTF-8 cannot be written.
std::expected<std::string, EncodeError> write(const Json& value);

}  // namespace quarro::app::json
