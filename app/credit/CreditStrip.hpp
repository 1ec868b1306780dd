// The strip the machine pages show above a workspace's machines when its organization is low on credit
// or out of it, and its view; plus the one-sentence note drawn like it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "credit/PrepaidCredit.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::app {

struct CreditStrip {
  struct Low {
    std::int64_t availableCents = 0;
    bool autoRecharge = false;
    bool operator==(const Low&) const = default;
  };
  struct Out {
    std::vector<std::string> paused;  // machines that paused at zero, in the caller's order
    bool operator==(const Out&) const = default;
  };
  // What the strip needs of a machine.
  struct Machine {
    std::string name;
    std::string status;                    // as the service reports it, such as "paused"
    std::optional<std::string> updatedAt;  // an internet date-time
    bool operator==(const Machine&) const = default;
  };

  std::variant<Low, Out> value;

  static CreditStrip low(std::int64_t availableCents, bool autoRecharge) {
    return {Low{availableCents, autoRecharge}};
  }
  static CreditStrip out(std::vector<std::string> paused) { return {Out{std::move(paused)}}; }
  bool operator==(const CreditStrip&) const = default;

  std::string title(const std::string& org) const;
  std::string caption() const;
  // The machines that paused when the credit ran out: status exactly "paused", changed at or after
  // the credit's out-of-credit time, and only while the credit is below one cent.
  static std::vector<std::string> pausedAtZero(const PrepaidCredit& credit,
                                               const std::vector<Machine>& machines);
};

struct CreditStripNote {
  CreditStrip strip;
  std::string orgName;
  std::function<void()> onAddCredit;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

struct CreditRefusedLine {
  std::string text;

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
