// The desktop's file chooser: the portal's when the session bus has one, zenity's otherwise.
#pragma once

#include "quarro/platform/desktop/PortalFileDialog.hpp"
#include "quarro/platform/desktop/ZenityFileDialog.hpp"

namespace quarro::platform::desktop {

class SystemFileDialog final : public FileDialog {
 public:
  SystemFileDialog() = default;
  // Tests give both choosers their own bus and program.
  SystemFileDialog(std::optional<std::string> busAddress, std::string zenityProgram,
                   const MimeDatabase& types)
      : portal_(std::move(busAddress)), zenity_(std::move(zenityProgram), types) {}

  dispatch::Async<FileDialogResult> chooseFiles(OpenPanelOptions options) override;

 private:
  PortalFileDialog portal_;
  ZenityFileDialog zenity_;
};

}  // namespace quarro::platform::desktop
