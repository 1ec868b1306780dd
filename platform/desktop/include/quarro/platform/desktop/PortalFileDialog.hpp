// The file chooser of the XDG desktop portal (org.freedesktop.portal.FileChooser over the session bus),
// which shows the desktop's own dialog, sandbox or not.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "quarro/platform/desktop/FileDialog.hpp"
#include "quarro/platform/dispatch/ConcurrentQueue.hpp"

namespace quarro::platform::desktop {

class PortalFileDialog final : public FileDialog {
 public:
  // Talks to the session bus, or to the bus at `busAddress` (tests).
  explicit PortalFileDialog(std::optional<std::string> busAddress = std::nullopt);
  // Closes a chooser still shown; its caller gets the answer of a cancel.
  ~PortalFileDialog() override;

  // `unavailable` when the bus has no portal (or there is no bus). The bus is spoken on a thread of the
  // dialog's own; the awaiting executor never blocks.
  dispatch::Async<FileDialogResult> chooseFiles(OpenPanelOptions options) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::unique_ptr<dispatch::ConcurrentQueue> worker_;
};

}  // namespace quarro::platform::desktop
