// Content types as MIME types: folders are "inode/directory", files are looked up by their name's extension
// in the desktop's shared-mime-info database; what nothing claims is "application/octet-stream".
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

// Tests may point the lookup at data folders of their own ("<folder>/mime/globs2"); an empty list restores
// the system's database.
void setDataFolders(std::vector<std::filesystem::path> folders);

}  // namespace quarro::platform::fileprovider::contentType
