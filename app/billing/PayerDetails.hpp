// A payer's billing details: read from a workspace's billing, written whole as the body of the details
// change.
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
    bool operator==(const Address&) const = default;
  };
  std::string name;
  std::string email;
  Address address;
  std::string taxId;

  // Absent or null keys read as empty; every key is always written, empty ones included.
  static json::Decoded<PayerDetails> fromJson(const json::Json& j);
  json::Json toJson() const;
  bool operator==(const PayerDetails&) const = default;
};

using PayerAddress = PayerDetails::Address;

}  // namespace quarro::app
