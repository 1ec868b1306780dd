// Choosing a profile photo: the desktop's open chooser limited to PNG and JPEG files, the file read (never
// more than one byte past the size a photo may have) and its content type.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quarro/platform/desktop/FileDialog.hpp"
#include "quarro/platform/dispatch/Async.hpp"
#include "quarro/platform/dispatch/ConcurrentQueue.hpp"

namespace quarro::app {

struct AvatarPicker {
  // The largest photo that is uploaded, in bytes.
  static constexpr std::size_t maximumBytes = 2'097'152;

  struct Picked {
    std::string bytes;
    std::string contentType;  // "image/png" or "image/jpeg"
  };

  static platform::desktop::OpenPanelOptions panelOptions();
  // Nothing when the user cancelled, the chooser failed or the file cannot be read. The file is read on
  // `files`, never on the main thread; a file larger than a photo may be is read only up to one byte past
  // the limit, which is enough to refuse it.
  static platform::dispatch::Async<std::optional<Picked>> pickImage(
      platform::desktop::FileDialog& dialog, platform::dispatch::ConcurrentQueue& files);
  static std::optional<std::string> read(const std::filesystem::path& file);
  // By the first bytes (PNG, then JPEG), else by the extension in any capitals: "png" is a PNG, anything else
  // a JPEG.
  static std::string contentType(std::string_view bytes, const std::filesystem::path& file);
};

}  // namespace quarro::app
