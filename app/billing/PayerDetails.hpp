// A payer's billing details, written as the whole body of the payer-details change.
#pragma once

#include <string>

#include "models/JsonCodec.hpp"

namespace quarro::app {

struct PayerDetails {
  struct Address {
    std::string line1;
    std::string city;
    std::string country;
    std::string postalCode;

    static auto fields() {
      using json::required;
      return std::tuple{required("line1", &Address::line1), required("city", &Address::city),
                        required("country", &Address::country),
                        required("postal_code", &Address::postalCode)};
    }
  };
  std::string name;
  std::string email;
  Address address;
  std::string taxId;

  static auto fields() {
    using json::required;
    return std::tuple{required("name", &PayerDetails::name), required("email", &PayerDetails::email),
                      required("address", &PayerDetails::address), required("tax_id", &PayerDetails::taxId)};
  }
};

}  // namespace quarro::app
