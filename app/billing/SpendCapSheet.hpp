// The sheet that sets, changes or turns off the account's monthly spend cap, or sets or removes a workspace's
// budget. It checks the amount typed and hands whole dollars on as cents; saving is its presenter's.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "quarro/platform/ui/View.hpp"

#include "models/SpendCap.hpp"

namespace quarro::app {

struct SpendCapReason {
  enum class Kind { workspace, settings, reached, create };
  Kind kind = Kind::settings;
  std::string name;  // the workspace's, for workspace
  static SpendCapReason workspace(std::string name) { return {Kind::workspace, std::move(name)}; }
  static SpendCapReason settings() { return {Kind::settings, {}}; }
  bool operator==(const SpendCapReason&) const = default;
};

struct SpendCapSheet {
  SpendCap cap;
  SpendCapReason reason;
  bool saving = false;
  std::optional<std::string> error;
  std::function<void()> onCancel;
  std::function<void(std::int64_t cents)> onSave;  // 0 turns the cap off or removes the budget
  std::function<void()> onOpenBilling;             // only a fixed cap offers it

  static std::string title(const SpendCap& cap, const SpendCapReason& reason);
  static std::string subtitle(const SpendCap& cap, const SpendCapReason& reason);
  // What the field starts with: the stored amount exactly ("250", "25.50"), empty without a cap.
  static std::string initialAmount(std::int64_t capCents);
  // The cents to save, or the sentence that refuses the text.
  struct Outcome {
    std::optional<std::int64_t> cents;
    std::optional<std::string> invalid;
    bool operator==(const Outcome&) const = default;
  };
  static Outcome submit(const std::string& amount, const SpendCap& cap, const SpendCapReason& reason);

  platform::ui::View body() const;
  operator platform::ui::View() const { return body(); }
};

}  // namespace quarro::app
