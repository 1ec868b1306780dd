// The unpaid-workspace refusal: its record and its parser.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarro::app {

struct WorkspacePayment {
  struct Refusal {
    std::string message;
    std::optional<std::string> checkoutUrl;  // an https link, or none
    bool operator==(const Refusal&) const = default;
  };

  enum class Then { attach, resume };

  struct Note {
    Then then;
    std::optional<std::string> checkoutUrl;
    bool operator==(const Note&) const = default;
  };

  // A 402 whose body has code "workspace_unpaid"; anything else gives none.
  static std::optional<Refusal> refusal(int status, std::string_view body);
};

}  // namespace quarro::app
