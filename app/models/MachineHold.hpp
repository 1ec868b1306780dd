// Who holds a machine's stream session as seen from this computer, the texts shown for it, and the holds
// signatures by which a changed hold is noticed.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/ActiveSession.hpp"
#include "models/MachineView.hpp"

namespace quarro::app {

struct MachineHold {
  enum class Kind { free, ownDevice, person };
  Kind kind = Kind::free;
  std::string name;  // the holder's short name for `person`, possibly empty

  static MachineHold free() { return {}; }
  static MachineHold ownDevice() { return {Kind::ownDevice, {}}; }
  static MachineHold person(std::string name) { return {Kind::person, std::move(name)}; }

  std::optional<std::string> title() const;
  std::optional<std::string> caption() const;

  static MachineHold of(const std::optional<ActiveSession>& session, std::string_view myDeviceId);
  // Trimmed; the first word unless the text holds "@".
  static std::string holderName(const std::optional<std::string>& heldBy);
  // "name=device/holder" of every held machine, sorted, joined by ",".
  static std::string workspaceSignature(const std::optional<std::map<std::string, ActiveSession>>& sessions);
  static std::string machinesSignature(const std::vector<MachineView>& machines);

  bool operator==(const MachineHold&) const = default;
};

}  // namespace quarro::app
