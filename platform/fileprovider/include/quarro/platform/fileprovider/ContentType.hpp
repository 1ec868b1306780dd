// Content types as MIME types: folders are "inode/directory", files are looked up by their name's extension
// in shared-mime-info's glob lists; what nothing claims is "application/octet-stream".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quarro::platform::fileprovider::contentType {

inline constexpr const char* kFolder = "inode/directory";
inline constexpr const char* kData = "application/octet-stream";

// The text after the last "." of a file name; empty when there is none or the name starts with it alone.
std::string pathExtension(std::string_view fileName);
// The type declared for an extension ("pdf" gives "application/pdf"); kData when no glob claims it.
std::string forExtension(std::string_view extension);
// forExtension of the name's extension, kData without one.
std::string forFileName(std::string_view fileName);

// Glob files read, in order: $XDG_DATA_HOME/mime/globs2, then each of $XDG_DATA_DIRS (/usr/local/share and
// /usr/share when unset). Tests may point the lookup at their own files; an empty list restores the default.
void setGlobFiles(std::vector<std::filesystem::path> files);

}  // namespace quarro::platform::fileprovider::contentType
