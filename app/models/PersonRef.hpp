// A person as other organization and billing records refer to one.
#pragma once

#include <cstddef>
#include <string>

#include "models/JsonCodec.hpp"

namespace quarro::app {

struct PersonRef {
  std::string sub;
  std::string name;
  std::string email;

  // The name, else the e-mail address, else "Someone".
  std::string displayName() const;
  // The first space-separated word of displayName().
  std::string firstName() const;

  static auto fields() {
    using json::defaulted;
    return std::tuple{defaulted("sub", &PersonRef::sub, ""), defaulted("name", &PersonRef::name, ""),
                      defaulted("email", &PersonRef::email, "")};
  }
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
