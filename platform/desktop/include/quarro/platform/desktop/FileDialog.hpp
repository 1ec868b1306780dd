// The modal "open" chooser of the desktop: which files (or folders) the user picked, or none when the
// user cancelled. `SystemFileDialog` asks the desktop portal and falls back to zenity; tests script
// `ScriptedFileDialog`.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "quarro/platform/dispatch/Async.hpp"

namespace quarro::platform::desktop {

struct OpenPanelOptions {
  std::string title;
  // MIME types the user may pick ("image/png"); empty allows every file.
  std::vector<std::string> allowedContentTypes;
  // The name the chooser shows for that filter.
  std::string filterName = "Supported files";
  bool allowsMultipleSelection = false;
  // Folders instead of files.
  bool choosesFolders = false;

  bool operator==(const OpenPanelOptions&) const = default;
};

enum class FileDialogErrorCode {
  unavailable,  // no chooser on this desktop
  failed,       // the chooser broke off
};

struct FileDialogError {
  FileDialogErrorCode code;
  std::string message;

  bool operator==(const FileDialogError&) const = default;
};

// The chosen paths; empty when the user cancelled.
using FileDialogResult = std::expected<std::vector<std::filesystem::path>, FileDialogError>;

class FileDialog {
 public:
  virtual ~FileDialog() = default;

  // Shows the chooser and completes, on the awaiting executor, once the user has answered.
  virtual dispatch::Async<FileDialogResult> chooseFiles(OpenPanelOptions options) = 0;
};

}  // namespace quarro::platform::desktop
