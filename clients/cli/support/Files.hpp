// File helpers of the tool: private directories, whole-file replacement that follows no link, reading.
#pragma once

#include <sys/types.h>
#include <string>

#include "support/Error.hpp"

namespace quarro::cli {

// Creates the directory and missing parents with the mode (existing ones are left as they are).
Status makeDirs(const std::string& path, mode_t mode = 0700);

// Writes the text to a new exclusive temporary file beside the path (created with the mode, no link
// followed), then renames it over the path, so a reader sees the old file or the new one, never a part.
Status replaceFile(const std::string& path, const std::string& text, mode_t mode = 0600);

enum class ReadError { missing, other };
struct ReadFailure {
  ReadError kind;
  std::string message;
};
// Reads a regular file (a link to one is followed) of at most maxBytes. A named pipe, a device, a
// directory or a larger file is refused with a message saying so, without blocking on it.
std::expected<std::string, ReadFailure> readFile(const std::string& path, std::size_t maxBytes);
// "a named pipe", "a directory"... for a file that is not a regular one; empty for a regular file.
std::string fileKindText(mode_t mode);

bool fileExists(const std::string& path);
bool isRegularFile(const std::string& path);
std::string dirName(const std::string& path);
std::string trimSpace(std::string_view s);
std::string errnoText(int err);

}  // namespace quarro::cli
