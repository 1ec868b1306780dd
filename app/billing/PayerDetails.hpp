// A payer's billing details, written as the whole body of the payer-details change.
#pragma once

#include <string>

#include "models/JsonValue.hpp"

namespace quarro::app {

struct PayerDetails {
  struct Address {
    std::string line1;
    std::string city;
    std::string country;
    std::string postalCode;

    static json::Decoded<Address> fromJson(const json::Json& j);
    json::Json toJson() const;
  };
  std::string name;
  std::string email;
  Address address;
  std::string taxId;

  static json::Decoded<PayerDetails> fromJson(const json::Json& j);
  json::Json toJson() const;
};

}  // namespace quarro::app
