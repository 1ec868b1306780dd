// A person as other organization and billing records refer to one.
#pragma once

#include <cstddef>
#include <string>

#include "models/JsonValue.hpp"

namespace quarro::app {

struct PersonRef {
  std::string sub;
  std::string name;
  std::string email;

  // The name, else the e-mail address, else "Someone".
  std::string displayName() const;
  // The first space-separated word of displayName().
  std::string firstName() const;

  static json::Decoded<PersonRef> fromJson(const json::Json& j);
  json::Json toJson() const;
  bool operator==(const PersonRef&) const = default;
};

}  // namespace quarro::app

template <>
struct std::hash<quarro::app::PersonRef> {
  std::size_t operator()(const quarro::app::PersonRef& p) const noexcept {
    std::size_t h = std::hash<std::string>{}(p.sub);
    h = h * 31 + std::hash<std::string>{}(p.name);
    return h * 31 + std::hash<std::string>{}(p.email);
  }
};
