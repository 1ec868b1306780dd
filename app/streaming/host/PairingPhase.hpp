// How far a PIN pairing has come, and why one failed.
#pragma once

#include <optional>
#include <string>

namespace quarro::app {

enum class PairingError { hostBusy, wrongPin, mitm, network, badResponse };

struct PairingPhase {
  enum class Step { idle, generatingPin, exchangingCerts, challenging, verifying, paired, failed };
  Step step = Step::idle;
  std::optional<PairingError> error;  // for failed

  static PairingPhase at(Step step) { return {step, std::nullopt}; }
  static PairingPhase failed(PairingError error) { return {Step::failed, error}; }
  bool is(Step s) const { return step == s; }
  // "idle", ..., "paired", "failed(wrongPin)".
  std::string description() const;

  bool operator==(const PairingPhase&) const = default;
};

}  // namespace quarro::app
