// The portal is the desktop's own chooser; zenity only stands in where no portal runs.
#include "quarro/platform/desktop/SystemFileDialog.hpp"

namespace quarro::platform::desktop {

dispatch::Async<FileDialogResult> SystemFileDialog::chooseFiles(OpenPanelOptions options) {
  auto viaPortal = co_await portal_.chooseFiles(options);
  if (viaPortal || viaPortal.error().code != FileDialogErrorCode::unavailable) co_return viaPortal;
  auto viaZenity = co_await zenity_.chooseFiles(std::move(options));
  if (viaZenity || viaZenity.error().code != FileDialogErrorCode::unavailable) co_return viaZenity;
  co_return std::unexpected(
      FileDialogError{FileDialogErrorCode::unavailable,
                      "No file chooser is available: install xdg-desktop-portal or zenity."});
}

}  // namespace quarro::platform::desktop
