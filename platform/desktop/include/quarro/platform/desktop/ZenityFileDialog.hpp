// The file chooser of `zenity --file-selection`, for desktops without a portal.
#pragma once

#include <string>

#include "quarro/platform/desktop/FileDialog.hpp"
#include "quarro/platform/desktop/MimeDatabase.hpp"

namespace quarro::platform::desktop {

class ZenityFileDialog final : public FileDialog {
 public:
  // `program` is "zenity" (looked up on PATH) except in tests; `types` turns content types into the
  // patterns zenity filters by and must outlive the dialog.
  explicit ZenityFileDialog(std::string program = "zenity",
                            const MimeDatabase& types = MimeDatabase::system())
      : program_(std::move(program)), types_(&types) {}

  // `unavailable` when zenity cannot be started.
  dispatch::Async<FileDialogResult> chooseFiles(OpenPanelOptions options) override;

 private:
  std::string program_;
  const MimeDatabase* types_;
};

}  // namespace quarro::platform::desktop
