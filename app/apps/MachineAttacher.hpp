// What the save-then-attach flow needs of the machines model: attaching a machine on a saved version and
// what it recorded when that failed. The machines model provides it; tests pass a stand-in. A caller awaits
// it in a task the attacher outlives (the shell lets the two models go together).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "quarro/platform/dispatch/Async.hpp"

namespace quarro::app {

class MachineAttacher {
 public:
  virtual ~MachineAttacher() = default;
  // True once the machine is attached; on failure the reason is recorded for the workspace.
  virtual platform::dispatch::Async<bool> attach(std::string workspace, std::string name, std::string sizeId,
                                                 std::optional<std::int64_t> envVersion) = 0;
  // A payment note, a machine-limit note or a credit refusal that the machines pages show themselves.
  virtual bool hasRefusalNote(const std::string& workspace) const = 0;
  // Hands over the workspace's error text, removing it there.
  virtual std::optional<std::string> takeActionError(const std::string& workspace) = 0;
};

}  // namespace quarro::app
