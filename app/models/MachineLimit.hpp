// The machine-limit refusal: its record, its parser and the two texts that explain it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarro::app {

struct MachineLimit {
  struct Running {
    std::string name;
    std::string workspace;
    std::string workspaceId;
    bool operator==(const Running&) const = default;
  };

  struct Next {
    std::int64_t limit = 0;
    std::int64_t paidCents = 0;
    std::int64_t days = 0;
    bool operator==(const Next&) const = default;
  };

  struct Refusal {
    std::string message;
    std::int64_t limit = 0;
    std::vector<Running> running;
    std::optional<Next> next;
    bool operator==(const Refusal&) const = default;
  };

  enum class Then { attach, resume };

  struct Note {
    Then then;
    Refusal refusal;
    bool operator==(const Note&) const = default;
  };

  // A 409 whose body has code "machine_limit" and a "limit"; anything else gives none.
  static std::optional<Refusal> refusal(int status, std::string_view body);
  // "Your organization can run 2 machines at a time".
  static std::string title(const Refusal& refusal);
  // Which machine to pause, and on attach what lifts the limit.
  static std::string caption(const Refusal& refusal, Then then, std::optional<std::string_view> workspaceId);
};

}  // namespace quarro::app
