// zenity filters by patterns, so content types become their patterns from the MIME database; it prints
// the chosen paths one per line and ends with 0, or ends with 1 when the user cancels.
#include "quarro/platform/desktop/ZenityFileDialog.hpp"

#include "quarro/platform/process/Run.hpp"

namespace quarro::platform::desktop {

// Runs the configured program as a file chooser and turns its exit status and output into a
// result. The options become arguments first, the coroutine then suspends until the process has
// ended, and only a successful exit reaches the parsing of paths. A cancel gives an empty list,
// not an error; the errors tell a chooser that cannot be started (unavailable) from one that broke
// (failed).
dispatch::Async<FileDialogResult> ZenityFileDialog::chooseFiles(OpenPanelOptions options) {
  process::LaunchOptions launch{
      .program = program_,
      .arguments = {"--file-selection", "--title=" + options.title, "--separator=\n"},
      .standardInput = process::Stdio::null};
  if (options.allowsMultipleSelection) launch.arguments.push_back("--multiple");
  if (options.choosesFolders) launch.arguments.push_back("--directory");
  if (!options.allowedContentTypes.empty()) {
    // With the name Images and the patterns *.png and *.jpg this builds "Images | *.png *.jpg";
    // the part before the bar is the label.
    std::string filter = options.filterName + " |";
    for (const auto& type : options.allowedContentTypes) {
      for (const auto& pattern : types_->patterns(type)) filter += " " + pattern;
    }
    launch.arguments.push_back("--file-filter=" + filter);
  }
  auto ran = co_await process::runAsync(std::move(launch));
  if (!ran) {
    if (ran.error().code == process::ProcessErrorCode::notFound ||
        ran.error().code == process::ProcessErrorCode::permissionDenied) {
      co_return std::unexpected(FileDialogError{FileDialogErrorCode::unavailable,
                                                "No file chooser is available: " + ran.error().message});
    }
    co_return std::unexpected(FileDialogError{
        FileDialogErrorCode::failed, "The file chooser could not be opened: " + ran.error().message});
  }
  // Has to come before the success check, which would report exit status 1 as a failure.
  if (ran->status == process::ExitStatus::exited(1)) co_return std::vector<std::filesystem::path>{};
  if (!ran->status.success()) {
    co_return std::unexpected(
        FileDialogError{FileDialogErrorCode::failed, "The file chooser ended unexpectedly."});
  }
  std::vector<std::filesystem::path> paths;
  std::string_view output = ran->standardOutput;
  while (!output.empty()) {
    auto end = output.find('\n');
    // When the last line has no newline, end is npos: substr takes the rest and the step below
    // empties the view, which ends the loop.
    auto line = output.substr(0, end);
    if (!line.empty()) paths.emplace_back(line);
    output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
  }
  co_return paths;
}

}  // namespace quarro::platform::desktop
