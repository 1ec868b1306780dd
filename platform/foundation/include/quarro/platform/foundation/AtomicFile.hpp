// Replacing a whole file so that readers see the old content or the new, never half of it, and a crash
// leaves no partial file behind.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace quarro::platform::foundation {

struct FileWriteError {
  std::error_code code;
  // What failed: "create temporary file for", "write", "flush", "close" or "replace".
  std::string step;
  // "<step> <path>: <reason>".
  std::string message;
};

// Writes `bytes` to a new file beside `path` (created exclusively with `mode`, whatever the umask, never
// following a link), flushes it to disk, renames it over `path` and flushes the folder. The folder must
// exist. On failure the old file is untouched and the temporary file removed.
std::expected<void, FileWriteError> replaceFileAtomically(const std::filesystem::path& path,
                                                          std::string_view bytes, mode_t mode = 0600);

}  // namespace quarro::platform::foundation
