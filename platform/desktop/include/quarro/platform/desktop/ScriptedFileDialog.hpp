// Test double of the file chooser: records what was asked and gives the scripted answer.
#pragma once

#include <vector>

#include "quarro/platform/desktop/FileDialog.hpp"

namespace quarro::platform::desktop {

class ScriptedFileDialog final : public FileDialog {
 public:
  FileDialogResult answer = std::vector<std::filesystem::path>{};  // a cancel unless set

  dispatch::Async<FileDialogResult> chooseFiles(OpenPanelOptions options) override {
    requests.push_back(std::move(options));
    co_return answer;
  }

  std::vector<OpenPanelOptions> requests;
};

}  // namespace quarro::platform::desktop
